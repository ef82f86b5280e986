// The branch point of plugin-mode strategies: their backtests run the script in a worker process.
#pragma once
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::backtest {

// The BacktestResult keys from startDate to equityCurve for a plugin strategy on one stock.
Json simulate_plugin_single_stock(const Json& strategy_record, const std::string& code,
                                  const strategy::PreparedBars& bars, double initial_cash);

}  // namespace quorvane::quant::backtest

namespace quorvane::quant::backtest {

struct TradableStock;
struct MarketSettings;

// The market BacktestResult of a plugin strategy over the tradable stocks, without identity keys.
Json simulate_plugin_market(const Json& strategy_record, const std::vector<TradableStock>& stocks,
                            const MarketSettings& settings);

}  // namespace quorvane::quant::backtest
