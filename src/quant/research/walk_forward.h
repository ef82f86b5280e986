// Walk-forward validation: the same backtest on a training period and on the later test period
// of the local trading calendar, compared and labelled for overfitting. Nothing is stored.
#pragma once
#include <array>
#include <exception>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/research/date_split.h"
#include "quant/research/research_options.h"

namespace quorvane::quant::research {

// The split of the stored "qfq" calendar under the options' bounds, split date and train ratio.
DateSplit date_split(const db::Connection& connection, const ValidationOptions& options);

// The validation result. Reads on the context's connection (the caller holds the snapshot);
// the two periods' backtests run on up to the context's threads, each one unit of the stage
// "periods". Throws for an unknown strategy, an invalid parameter set, a calendar of fewer than
// 60 dates in range, a missing or invalid code in the stock scope, and the "cancelled" Error.
Json validate_strategy(const backtest::RunContext& context, std::string_view strategy_id,
                       const ValidationOptions& options);

// One period of a validation: its backtest options and its bars, or the failure of its load.
struct ValidationPeriod {
  backtest::StockBacktestOptions stock;
  backtest::MarketBacktestOptions market;
  std::optional<backtest::StockData> stock_data;
  std::optional<backtest::MarketData> market_data;
  std::exception_ptr failure;
};

// What a validation reads from the warehouse whatever the strategy: the split and the bars of
// both periods. A failure of the split or of the stock code leaves the periods unloaded.
struct ValidationBars {
  std::exception_ptr failure;
  DateSplit split;
  std::array<ValidationPeriod, 2> periods;  // training, test
};

// The strategy's current version with options.params applied when it is a non-empty object.
// Throws for an unknown strategy or an invalid parameter set.
strategy::StrategyRecord validation_strategy(const backtest::RunContext& context,
                                             std::string_view strategy_id,
                                             const ValidationOptions& options);

// Reads the bars on the context's connection, on the calling thread, and prepares them on the
// context's threads with `fields` formed up front (any other on its first read); never throws:
// failures are kept for validate_strategy_on.
ValidationBars read_validation_bars(const backtest::RunContext& context,
                                    const ValidationOptions& options,
                                    const strategy::BarFieldSet& fields);

// The validation result of a strategy record (options.params already applied) over bars read
// with the same options, both periods' backtests on up to the context's threads. Raises the
// failures kept in the bars, then those of the runs, in the order validate_strategy raises
// them.
Json validate_strategy_on(const backtest::RunContext& context,
                          const strategy::StrategyRecord& strategy,
                          const ValidationOptions& options, const ValidationBars& bars);

}  // namespace quorvane::quant::research
