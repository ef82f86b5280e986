#include "quant/backtest/backtest_summary.h"

#include "common/numbers.h"
#include "quant/backtest/backtest_metrics.h"
#include "quant/backtest/execution_rules.h"

namespace quorvane::quant::backtest {

double final_equity(const SimulationTally& tally, double initial_cash) {
  return tally.points.empty() ? round_half_even(initial_cash, 2) : tally.points.back().equity;
}

void add_performance_summary(Json& result, const SimulationTally& tally, double initial_cash,
                             long long traded_symbol_count) {
  const double final_value = final_equity(tally, initial_cash);
  result["totalReturnPct"] = round_half_even((final_value / initial_cash - 1.0) * 100.0, 2);
  result["maxDrawdownPct"] = round_half_even(max_drawdown_of(tally.points) * 100.0, 2);
  add_metrics_json(result, backtest_metrics(tally.points, initial_cash, tally.trades));
  result["tradeCount"] = static_cast<long long>(tally.trades.size());
  result["closedTradeCount"] = tally.closed;
  result["tradedSymbolCount"] = traded_symbol_count;
  result["winRatePct"] =
      tally.closed > 0 ? round_half_even(static_cast<double>(tally.wins) /
                                             static_cast<double>(tally.closed) * 100.0,
                                         2)
                       : 0.0;
  result["executionRule"] = kExecutionRule;
}

}  // namespace quorvane::quant::backtest
