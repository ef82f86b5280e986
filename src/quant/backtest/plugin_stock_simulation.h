// The bar loop of a single-stock backtest for plugin strategies: the script in a worker process
// judges every bar's close, the run trades at the next open with the script's weight and price
// levels, and a cooldown after each sale.
#pragma once
#include "common/json.h"
#include "common/stage_progress.h"
#include "quant/backtest/backtest_summary.h"
#include "quant/backtest/execution_choice.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::backtest {

inline constexpr const char* kPluginExecutionRule =
    "专业 Python on_bar 收盘确认，下一交易日开盘成交";
inline constexpr const char* kPluginBuyReason = "专业策略买入";
inline constexpr const char* kPluginSellReason = "专业策略卖出";

// The trade reason of a signal: its own trimmed reason, else the fallback, then the next-open
// suffix.
std::string plugin_trade_reason(const strategy::PluginSignal& signal, const char* fallback);

// The keys from startDate to equityCurve (then skippedFills under the A-share rules) for
// `code`'s bars, with one worker call per bar from the second on. `session` is fresh: the loop loads the universe itself. Worker failures throw.
// Each bar is one unit of `progress`; cancellation is checked before each.
// REQUIRES: !bars.empty().
BacktestResult simulate_plugin_single_stock(strategy::PluginSession& session, const Json& dsl,
                                            const ExecutionSettings& execution,
                                            const std::string& code,
                                            const strategy::PreparedBars& bars,
                                            double initial_cash, StageProgress& progress);

}  // namespace quorvane::quant::backtest
