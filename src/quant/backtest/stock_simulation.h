// The bar loop of a single-stock backtest for rule-language and inline-script strategies: decide
// on bar i-1's close, fill at bar i's open, one long position at a time.
#pragma once
#include "common/json.h"
#include "quant/backtest/backtest_summary.h"
#include "quant/backtest/execution_choice.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::quant::backtest {

// The BacktestResult keys from startDate to equityCurve (then skippedFills under the A-share
// rules), and their figures. `risk` is the document's risk block, `code` the stock's.
// REQUIRES: !bars.empty().
BacktestResult simulate_single_stock(const strategy::StrategyPlan& plan, const Json& risk,
                                     const ExecutionSettings& execution, const std::string& code,
                                     const strategy::PreparedBars& bars, double initial_cash);

}  // namespace quorvane::quant::backtest
