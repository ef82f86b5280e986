// Buy-and-hold benchmarks: one stock bought at its first close, or many stocks in equal weight,
// and their attachment to a backtest result.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "common/json.h"
#include "quant/backtest/union_calendar.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::backtest {

inline constexpr const char* kStockBenchmarkName = "买入持有";
inline constexpr const char* kMarketBenchmarkName = "等权买入持有";

// One bar as the benchmarks see it: its day number and close.
struct DatedClose {
  std::int32_t day = 0;
  double close = 0.0;
};

// The days and closes of prepared bars.
std::vector<DatedClose> dated_closes(const strategy::PreparedBars& bars);

// A benchmark's outcome: the figures a backtest compares itself with, and the BenchmarkDocument
// its answer carries.
struct BenchmarkOutcome {
  const char* name = kStockBenchmarkName;
  double total_return_pct = 0.0;  // 2 decimals, as in the document
  double max_drawdown_pct = 0.0;  // 2 decimals, as in the document
  Json document;
};

// The single-stock benchmark, and its BenchmarkDocument alone.
BenchmarkOutcome buy_hold_outcome(std::span<const DatedClose> bars, double initial_cash);
Json buy_hold_benchmark(std::span<const DatedClose> bars, double initial_cash);

// Equal-weight BenchmarkDocument over the stocks, given in the backtest's universe order.
Json market_buy_hold_benchmark(const std::vector<std::vector<DatedClose>>& stocks,
                               double initial_cash);
// The same over the stocks' close columns, each aligned with its list of the calendar (the
// union of the stocks' days, as the simulation of the same run walks it).
BenchmarkOutcome market_buy_hold_outcome(const std::vector<std::span<const double>>& closes,
                                         const UnionCalendar& calendar, double initial_cash);
Json market_buy_hold_benchmark(const std::vector<std::span<const double>>& closes,
                               const UnionCalendar& calendar, double initial_cash);

// Adds benchmark, benchmarkName, benchmarkReturnPct, benchmarkMaxDrawdownPct and excessReturnPct
// to the document of a run whose total return is total_return_pct. Returns the excess return as
// reported.
double attach_backtest_benchmark(Json& result, BenchmarkOutcome benchmark,
                                 double total_return_pct);

}  // namespace quorvane::quant::backtest
