// The single-stock backtest: one stored strategy version over one stock's stored daily bars, with
// its metrics, the buy-and-hold benchmark and a stored run record.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/backtest_summary.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_record.h"

namespace quorvane::quant::backtest {

inline constexpr std::size_t kMinimumBacktestBars = 30;
inline constexpr const char* kTooFewBarsMessage = "本地K线不足，至少需要30根日K线";

// The operation: the strategy's current version and the stock's bars read from one snapshot,
// the run, then the run stored unless options.persist is false. A plugin run reports the stage
// "bars". Throws for an unknown strategy, an invalid code, a database failure, and the
// "cancelled" Error (nothing stored) when the context's control was cancelled.
BacktestResult run_stock_backtest(const RunContext& context, std::string_view strategy_id,
                                  const warehouse::RequestedCode& code,
                                  const StockBacktestOptions& options);

// One stock's bars under the options' dates, loaded once; runs may share it (read-only).
struct StockData {
  std::string code;  // normalised
  strategy::PreparedBars bars;
  std::string dataset_version;
};

// The bars of a normalised code. `fields` are formed up front, any other field on its first
// read.
StockData load_stock_data(const db::Connection& connection, const std::string& clean_code,
                          const StockBacktestOptions& options,
                          const strategy::BarFieldSet& fields = strategy::all_bar_fields());
// The same for a requested code; throws its refusal (kBadCodeMessage) for an invalid one.
StockData load_stock_data(const db::Connection& connection, const warehouse::RequestedCode& code,
                          const StockBacktestOptions& options,
                          const strategy::BarFieldSet& fields = strategy::all_bar_fields());

// The engine over loaded data and a strategy record held in memory, without storing: a run with
// options.persist false reports runId "" and persisted false. Fewer than 30 bars give
// {ok:false, error, bars}.
BacktestResult run_stock_backtest_on(const RunContext& context,
                                     const strategy::StrategyRecord& strategy,
                                     const StockData& data, const StockBacktestOptions& options);

}  // namespace quorvane::quant::backtest
