// What a simulation leaves behind, the summary figures every backtest result reports, and the
// outcome of a backtest as research compares it.
#pragma once
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/backtest/backtest_records.h"

namespace quorvane::quant::backtest {

struct SimulationTally {
  std::vector<TradeRecord> trades;  // fill order
  std::vector<EquityPoint> points;  // one per bar or calendar date
  long long closed = 0;             // sells
  long long wins = 0;               // sells with a positive pnl
};

// The figures research reads from a backtest that ran (all as reported in its document).
struct BacktestFigures {
  double total_return_pct = 0.0;
  double excess_return_pct = 0.0;
  double max_drawdown_pct = 0.0;
  double sharpe = 0.0;
  double profit_factor = 0.0;
  long long trade_count = 0;
  long long closed_trade_count = 0;
  long long traded_symbol_count = 0;
  std::string start_date;
  std::string end_date;
};

// One backtest's outcome. `document` is what the page receives: the BacktestResult, or
// {ok:false, error, ...} when there was nothing to run on.
struct BacktestResult {
  bool ok = false;
  bool market = false;      // market scope (else one stock)
  BacktestFigures figures;  // when ok
  Json document;
};

// Equity of the last point, or the initial cash when there is none.
double final_equity(const SimulationTally& tally, double initial_cash);

// Appends totalReturnPct, maxDrawdownPct, annualizedReturnPct, sharpe, profitFactor, exposurePct,
// tradeCount, closedTradeCount, tradedSymbolCount, winRatePct and executionRule. Returns the
// same figures (without dates and excess return).
BacktestFigures add_performance_summary(Json& result, const SimulationTally& tally,
                                        double initial_cash, long long traded_symbol_count);

}  // namespace quorvane::quant::backtest
