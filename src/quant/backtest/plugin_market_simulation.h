// The daily loop of a market backtest for plugin strategies: one worker call per date for every
// stock with a previous bar, exits on "sell" or fixed price levels, then the "buy" answers ranked
// by the script's confidence, each with a cooldown after its sale.
#pragma once
#include <vector>

#include "common/json.h"
#include "common/stage_progress.h"
#include "quant/backtest/market_simulation.h"
#include "quant/strategy/plugin_runner.h"

namespace quorvane::quant::backtest {

// `session` is fresh: the loop loads the universe itself. Worker failures throw. Each day is one
// unit of `days`; cancellation is checked before each.
// REQUIRES: every stock has at least one bar.
MarketOutcome simulate_plugin_market(strategy::PluginSession& session, const Json& dsl,
                                     const std::vector<TradableStock>& stocks,
                                     const UnionCalendar& calendar,
                                     const MarketSettings& settings, StageProgress& days);

}  // namespace quorvane::quant::backtest
