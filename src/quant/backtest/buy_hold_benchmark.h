// Buy-and-hold benchmarks: one stock bought at its first close, or many stocks in equal weight,
// and their attachment to a backtest result.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::backtest {

inline constexpr const char* kStockBenchmarkName = "买入持有";
inline constexpr const char* kMarketBenchmarkName = "等权买入持有";

// One bar as the benchmarks see it. The date must outlive the call.
struct DatedClose {
  std::string_view date;
  double close = 0.0;
};

// The dates and closes of prepared bars; the bars must outlive the result.
std::vector<DatedClose> dated_closes(const strategy::PreparedBars& bars);

// Single-stock BenchmarkDocument.
Json buy_hold_benchmark(std::span<const DatedClose> bars, double initial_cash);

// Equal-weight BenchmarkDocument over the stocks, given in the backtest's universe order.
Json market_buy_hold_benchmark(const std::vector<std::vector<DatedClose>>& stocks,
                               double initial_cash);

// Adds benchmark, benchmarkName, benchmarkReturnPct, benchmarkMaxDrawdownPct, excessReturnPct.
// Returns the excess return as reported.
double attach_backtest_benchmark(Json& result, Json benchmark);

}  // namespace quorvane::quant::backtest
