// What a simulation leaves behind, and the summary figures every backtest result reports.
#pragma once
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

// Equity of the last point, or the initial cash when there is none.
double final_equity(const SimulationTally& tally, double initial_cash);

// Appends totalReturnPct, maxDrawdownPct, annualizedReturnPct, sharpe, profitFactor, exposurePct,
// tradeCount, closedTradeCount, tradedSymbolCount, winRatePct and executionRule.
void add_performance_summary(Json& result, const SimulationTally& tally, double initial_cash,
                             long long traded_symbol_count);

}  // namespace quorvane::quant::backtest
