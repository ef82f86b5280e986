#include "quant/backtest/plugin_backtests.h"

#include "common/error.h"

namespace quorvane::quant::backtest {

Json simulate_plugin_single_stock(const Json&, const std::string&, const strategy::PreparedBars&,
                                  double) {
  throw Error("quant operation not available yet: plugin stock backtest");
}

}  // namespace quorvane::quant::backtest

namespace quorvane::quant::backtest {

Json simulate_plugin_market(const Json&, const std::vector<TradableStock>&,
                            const MarketSettings&) {
  throw Error("quant operation not available yet: plugin market backtest");
}

}  // namespace quorvane::quant::backtest
