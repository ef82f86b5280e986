// The daily loop of a market backtest for plugin strategies: one worker call per date for every
// stock with a previous bar, exits on "sell" or fixed price levels, then the "buy" answers ranked
// by the script's confidence, each with a cooldown after its sale.
#pragma once
#include <vector>

#include "common/json.h"
#include "quant/backtest/market_simulation.h"
#include "quant/strategy/plugin_runner.h"

namespace quorvane::quant::backtest {

// `session` is fresh: the loop loads the universe itself. Worker failures throw.
// REQUIRES: every stock has at least one bar.
MarketOutcome simulate_plugin_market(strategy::PluginSession& session, const Json& dsl,
                                     const std::vector<TradableStock>& stocks,
                                     const UnionCalendar& calendar,
                                     const MarketSettings& settings);

}  // namespace quorvane::quant::backtest
