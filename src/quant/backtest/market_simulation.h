// The daily loop of a market backtest for rule-language and inline-script strategies: one cash
// account, a cap on open positions, exits first, then the day's candidates ranked by entry score.
#pragma once
#include <string>
#include <vector>

#include "common/stage_progress.h"
#include "quant/backtest/backtest_summary.h"
#include "quant/backtest/execution_choice.h"
#include "quant/backtest/execution_rules.h"
#include "quant/backtest/union_calendar.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::quant::backtest {

// A stock with enough bars, in universe order.
struct TradableStock {
  std::string code;
  strategy::PreparedBars bars;
};

struct MarketSettings {
  double initial_cash = 0.0;
  long long max_positions = 1;
  double position_ratio = 0.0;  // share of the cash at that moment spent on one buy
  ExecutionSettings execution;
};

struct OpenPosition {
  std::string code;
  std::string name;  // entry bar's stock name, or the code
  long long quantity = 0;
  double cost = 0.0;  // amount plus fee of the buy
  double entry_price = 0.0;
  double highest = 0.0;
  std::string last_buy_date;
  // Plugin runs only: fixed price levels (0.0 when none) and the entry bar's position in the
  // stock's own bars.
  double stop_loss = 0.0;
  double take_profit = 0.0;
  std::size_t entry_index = 0;
};

struct MarketOutcome {
  SimulationTally tally;                     // portfolio equity points, one per calendar date
  double cash = 0.0;
  std::vector<OpenPosition> open_positions;  // sorted by code
  long long traded_symbol_count = 0;         // distinct codes among the trades
  Json skipped_fills;                        // under the A-share rules; else null
};

// The calendar is the union of the stocks' days, one list per stock in order. Each day is one
// unit of `days`; cancellation is checked before each.
// REQUIRES: every stock has at least one bar.
MarketOutcome simulate_market(const strategy::StrategyPlan& plan, const RiskSettings& risk,
                              const std::vector<TradableStock>& stocks,
                              const UnionCalendar& calendar, const MarketSettings& settings,
                              StageProgress& days);

}  // namespace quorvane::quant::backtest
