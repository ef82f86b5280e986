#include "quant/backtest/plugin_stock_simulation.h"

#include <algorithm>
#include <string>

#include "common/json_reading.h"
#include "quant/backtest/execution_rules.h"
#include "quant/backtest/stock_book.h"
#include "quant/strategy/plugin_signals.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::BarField;
using strategy::PreparedBars;

class PluginStockSimulation {
 public:
  PluginStockSimulation(strategy::PluginSession& session, const Json& dsl,
                        const ExecutionSettings& execution, std::string code,
                        const PreparedBars& bars, double initial_cash)
      : session_(session),
        risk_block_(member_or_null(dsl, "risk")),
        risk_(risk_settings_of(risk_block_)),
        limits_(strategy::plugin_weight_limits(risk_block_)),
        history_window_(strategy::plugin_history_window(std::nullopt, dsl)),
        cooldown_(strategy::plugin_cooldown_days(dsl)),
        code_(std::move(code)),
        bars_(bars),
        close_(bars.column(BarField::close)),
        book_(bars, risk_, execution, code_, initial_cash) {}

  void run(StageProgress& progress) {
    session_.set_universe({{code_, &bars_, 0}});
    progress.for_each(bars_.size(), [this](std::size_t i) { step(i); });
  }

  BacktestResult result(double initial_cash) const {
    BacktestResult result = book_.result(initial_cash);
    result.document["executionRule"] = kPluginExecutionRule;
    return result;
  }

 private:
  void step(std::size_t i) {
    const strategy::PluginSignal signal = i >= 1 ? ask(i - 1) : strategy::PluginSignal();
    const std::string& action = signal.action;
    bool sold_today = false;
    if (book_.holding() && should_exit(action, close_[i - 1])) sold_today = sell(i, signal);
    const bool cooled = static_cast<long long>(i) > cooldown_until_;
    if (i >= 1 && !book_.holding() && !sold_today && cooled && action == "buy") buy(i, signal);
    book_.close_bar(i);
  }

  // The script's signal for the code on the signal bar (the default one when it gave none).
  strategy::PluginSignal ask(std::size_t signal_bar) {
    const double close = close_[signal_bar];
    const double held_value = static_cast<double>(book_.quantity()) * close;
    const double equity_before = std::max(1.0, book_.cash() + held_value);
    strategy::PluginPosition position;
    position.holding_days = 0;
    if (book_.holding()) {
      position.quantity = static_cast<double>(book_.quantity());
      position.entry_price = book_.entry_price();
      position.weight = held_value / equity_before;
      position.highest = book_.highest();
      position.stop_loss = stop_loss_;
      position.take_profit = take_profit_;
      position.holding_days =
          std::max(0LL, static_cast<long long>(signal_bar) - entry_index_);
    }
    strategy::PluginCall call;
    call.selected_tickers = {code_};
    call.indices[code_] = signal_bar;
    call.positions[code_] = strategy::plugin_position_payload(position);
    call.signal_date = bars_.date(signal_bar);
    call.max_single_weight = limits_.max_single_weight;
    call.max_total_exposure = limits_.max_total_exposure;
    call.history_window = history_window_;
    const strategy::PluginSignals signals = session_.call(call);
    const strategy::PluginSignal* signal = signals.find(code_);
    return signal != nullptr ? *signal : strategy::PluginSignal();
  }

  bool should_exit(const std::string& action, double signal_close) const {
    if (action == "sell") return true;
    if (stop_loss_ > 0.0 && signal_close <= stop_loss_) return true;
    return take_profit_ > 0.0 && signal_close >= take_profit_;
  }

  // Whether anything filled. A sale the execution rules stop or cut keeps the (rest of the)
  // position and its levels; the exit is asked again on the next bar.
  bool sell(std::size_t i, const strategy::PluginSignal& signal) {
    TradeRecord* record = book_.sell(i, plugin_trade_reason(signal, kPluginSellReason));
    if (record == nullptr) return false;
    record->plugin = TradeRecord::PluginLevels{0.0, stop_loss_, take_profit_};
    if (book_.holding()) return true;
    stop_loss_ = take_profit_ = 0.0;
    entry_index_ = -1;
    cooldown_until_ = static_cast<long long>(i) + cooldown_;
    return true;
  }

  void buy(std::size_t i, const strategy::PluginSignal& signal) {
    const double weight = strategy::plugin_target_weight(signal, risk_block_);
    TradeRecord* record = book_.buy(i, weight, plugin_trade_reason(signal, kPluginBuyReason));
    if (record == nullptr) return;
    entry_index_ = static_cast<long long>(i);
    const strategy::PluginPriceLevels levels =
        strategy::plugin_entry_levels(signal, risk_block_, book_.entry_price());
    stop_loss_ = levels.stop_loss;
    take_profit_ = levels.take_profit;
    record->plugin = TradeRecord::PluginLevels{weight, stop_loss_, take_profit_};
  }

  strategy::PluginSession& session_;
  const Json& risk_block_;
  const RiskSettings risk_;
  const strategy::PluginWeightLimits limits_;
  const long long history_window_;
  const long long cooldown_;
  const std::string code_;
  const PreparedBars& bars_;
  std::span<const double> close_;
  StockBook book_;

  double stop_loss_ = 0.0;
  double take_profit_ = 0.0;
  long long entry_index_ = -1;
  long long cooldown_until_ = -1;  // no entry at a bar position at or below it
};

}  // namespace

std::string plugin_trade_reason(const strategy::PluginSignal& signal, const char* fallback) {
  const std::string& reason = signal.reason;
  return (reason.empty() ? std::string(fallback) : reason) + kNextOpenSuffix;
}

BacktestResult simulate_plugin_single_stock(strategy::PluginSession& session, const Json& dsl,
                                            const ExecutionSettings& execution,
                                            const std::string& code,
                                            const strategy::PreparedBars& bars,
                                            double initial_cash, StageProgress& progress) {
  PluginStockSimulation simulation(session, dsl, execution, code, bars, initial_cash);
  simulation.run(progress);
  return simulation.result(initial_cash);
}

}  // namespace quorvane::quant::backtest
