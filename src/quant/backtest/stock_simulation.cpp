#include "quant/backtest/stock_simulation.h"

#include <algorithm>
#include <string>

#include "common/numbers.h"
#include "quant/backtest/backtest_summary.h"
#include "quant/backtest/execution_rules.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::BarField;
using strategy::PositionContext;
using strategy::PreparedBars;
using strategy::StrategyPlan;

class StockSimulation {
 public:
  StockSimulation(const StrategyPlan& plan, const Json& risk, const PreparedBars& bars,
                  double initial_cash)
      : plan_(plan),
        risk_(risk_settings_of(risk)),
        bars_(bars),
        open_(bars.column(BarField::open)),
        high_(bars.column(BarField::high)),
        close_(bars.column(BarField::close)),
        cash_(initial_cash) {}

  void run() {
    for (std::size_t i = 0; i < bars_.size(); ++i) step(i);
  }

  BacktestResult result(double initial_cash) const;

 private:
  void step(std::size_t i) {
    bool sold_today = false;
    if (quantity_ > 0 && i >= 1) {
      const strategy::ExitDecision decision =
          strategy::exit_decision(plan_, bars_, i - 1, held_context());
      if (decision.exit) {
        sell(i, decision.reason);
        sold_today = true;
      }
    }
    if (i >= 1 && quantity_ == 0 && !sold_today &&
        strategy::strategy_entry(plan_, bars_, i - 1, PositionContext{})) {
      buy(i);
    }
    if (quantity_ > 0) highest_ = std::max({highest_, high_[i], close_[i]});
    const double equity = cash_ + static_cast<double>(quantity_) * close_[i];
    tally_.points.push_back(EquityPoint{bars_.date(i), round_half_even(equity, 2), close_[i],
                                        0.0, quantity_});
  }

  PositionContext held_context() const {
    return PositionContext{quantity_, entry_price_, highest_};
  }

  void sell(std::size_t i, const std::string& reason) {
    const Fill fill = plan_sell(quantity_, open_[i], risk_);
    const double pnl = fill.amount - fill.fee - position_cost_;
    cash_ += fill.amount - fill.fee;
    tally_.trades.push_back(
        trade_record(bars_.date(i), TradeSide::sell, fill, pnl, reason + kNextOpenSuffix));
    ++tally_.closed;
    if (pnl > 0.0) ++tally_.wins;
    quantity_ = 0;
    position_cost_ = entry_price_ = highest_ = 0.0;
  }

  void buy(std::size_t i) {
    const std::optional<Fill> fill = plan_buy(cash_, risk_.position_ratio, open_[i], risk_);
    if (!fill) return;
    cash_ -= fill->amount + fill->fee;
    quantity_ = fill->quantity;
    position_cost_ = fill->amount + fill->fee;
    entry_price_ = fill->price;
    highest_ = std::max(high_[i], fill->price);
    tally_.trades.push_back(
        trade_record(bars_.date(i), TradeSide::buy, *fill, std::nullopt, kStockEntryReason));
  }

  const StrategyPlan& plan_;
  const RiskSettings risk_;
  const PreparedBars& bars_;
  std::span<const double> open_;
  std::span<const double> high_;
  std::span<const double> close_;

  double cash_;
  long long quantity_ = 0;
  double position_cost_ = 0.0;
  double entry_price_ = 0.0;
  double highest_ = 0.0;
  SimulationTally tally_;
};

BacktestResult StockSimulation::result(double initial_cash) const {
  return single_stock_result(bars_, tally_, cash_, quantity_, initial_cash);
}

}  // namespace

BacktestResult single_stock_result(const strategy::PreparedBars& bars, const SimulationTally& tally,
                                   double cash, long long quantity, double initial_cash) {
  const std::string& first_date = bars.date(0);
  const std::string& last_date = bars.date(bars.size() - 1);
  Json result = Json::object();
  result["startDate"] = first_date;
  result["endDate"] = last_date;
  result["initialCash"] = round_half_even(initial_cash, 2);
  result["finalEquity"] = final_equity(tally, initial_cash);
  result["cash"] = round_half_even(cash, 2);
  result["positionQuantity"] = quantity;
  result["positionMarketValue"] = round_half_even(
      static_cast<double>(quantity) * bars.column(BarField::close)[bars.size() - 1], 2);
  BacktestFigures figures =
      add_performance_summary(result, tally, initial_cash, tally.trades.empty() ? 0 : 1);
  figures.start_date = first_date;
  figures.end_date = last_date;
  add_trade_detail_summary(result, tally.trades, kStockTradeDetailLimit);
  result["equityCurve"] = equity_curve_json(tally.points, stock_point_json);
  return BacktestResult{true, false, std::move(figures), std::move(result)};
}

BacktestResult simulate_single_stock(const strategy::StrategyPlan& plan, const Json& risk,
                           const strategy::PreparedBars& bars, double initial_cash) {
  StockSimulation simulation(plan, risk, bars, initial_cash);
  simulation.run();
  return simulation.result(initial_cash);
}

}  // namespace quorvane::quant::backtest
