#include "quant/backtest/stock_simulation.h"

#include <string>

#include "quant/backtest/execution_rules.h"
#include "quant/backtest/stock_book.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::PositionContext;
using strategy::PreparedBars;
using strategy::StrategyPlan;

class StockSimulation {
 public:
  StockSimulation(const StrategyPlan& plan, const Json& risk, const ExecutionSettings& execution,
                  const std::string& code, const PreparedBars& bars, double initial_cash)
      : plan_(plan),
        risk_(risk_settings_of(risk)),
        bars_(bars),
        book_(bars, risk_, execution, code, initial_cash) {}

  void run() {
    for (std::size_t i = 0; i < bars_.size(); ++i) step(i);
  }

  BacktestResult result(double initial_cash) const { return book_.result(initial_cash); }

 private:
  void step(std::size_t i) {
    bool sold_today = false;
    if (book_.holding() && i >= 1) {
      const strategy::ExitDecision decision =
          strategy::exit_decision(plan_, bars_, i - 1, book_.held_context());
      // A sale the execution rules stop leaves the position to the next bar's exit check.
      if (decision.exit) sold_today = book_.sell(i, decision.reason + kNextOpenSuffix) != nullptr;
    }
    if (i >= 1 && !book_.holding() && !sold_today &&
        strategy::strategy_entry(plan_, bars_, i - 1, PositionContext{})) {
      book_.buy(i, risk_.position_ratio, kStockEntryReason);
    }
    book_.close_bar(i);
  }

  const StrategyPlan& plan_;
  const RiskSettings risk_;
  const PreparedBars& bars_;
  StockBook book_;
};

}  // namespace

BacktestResult simulate_single_stock(const strategy::StrategyPlan& plan, const Json& risk,
                                     const ExecutionSettings& execution, const std::string& code,
                                     const strategy::PreparedBars& bars, double initial_cash) {
  StockSimulation simulation(plan, risk, execution, code, bars, initial_cash);
  simulation.run();
  return simulation.result(initial_cash);
}

}  // namespace quorvane::quant::backtest
