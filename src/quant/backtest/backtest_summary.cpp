#include "quant/backtest/backtest_summary.h"

#include "common/json_reading.h"
#include "common/numbers.h"
#include "quant/backtest/backtest_metrics.h"
#include "quant/backtest/execution_rules.h"

namespace quorvane::quant::backtest {

double final_equity(const SimulationTally& tally, double initial_cash) {
  return tally.points.empty() ? round_half_even(initial_cash, 2) : tally.points.back().equity;
}

BacktestFigures add_performance_summary(Json& result, const SimulationTally& tally,
                                        double initial_cash, long long traded_symbol_count) {
  const double final_value = final_equity(tally, initial_cash);
  const BacktestMetrics metrics = backtest_metrics(tally.points, initial_cash, tally.trades);
  BacktestFigures figures;
  figures.total_return_pct = round_half_even((final_value / initial_cash - 1.0) * 100.0, 2);
  figures.max_drawdown_pct = round_half_even(max_drawdown_of(tally.points) * 100.0, 2);
  figures.sharpe = metrics.sharpe;
  figures.profit_factor = metrics.profit_factor;
  figures.trade_count = static_cast<long long>(tally.trades.size());
  figures.closed_trade_count = tally.closed;
  figures.traded_symbol_count = traded_symbol_count;
  result["totalReturnPct"] = figures.total_return_pct;
  result["maxDrawdownPct"] = figures.max_drawdown_pct;
  add_metrics_json(result, metrics);
  result["tradeCount"] = figures.trade_count;
  result["closedTradeCount"] = tally.closed;
  result["tradedSymbolCount"] = traded_symbol_count;
  result["winRatePct"] =
      tally.closed > 0 ? round_half_even(static_cast<double>(tally.wins) /
                                             static_cast<double>(tally.closed) * 100.0,
                                         2)
                       : 0.0;
  result["executionRule"] = kExecutionRule;
  return figures;
}

}  // namespace quorvane::quant::backtest
