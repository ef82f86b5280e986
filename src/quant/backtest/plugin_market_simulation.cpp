#include "quant/backtest/plugin_market_simulation.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/json_reading.h"
#include "quant/backtest/execution_rules.h"
#include "quant/backtest/market_book.h"
#include "quant/backtest/plugin_stock_simulation.h"
#include "quant/strategy/plugin_signals.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::BarField;

struct Candidate {
  double confidence;
  double weight;
  std::size_t stock;
  const strategy::PluginSignal* signal;
};

const strategy::PluginSignal kNoSignal;

class PluginMarketSimulation {
 public:
  PluginMarketSimulation(strategy::PluginSession& session, const Json& dsl,
                         const std::vector<TradableStock>& stocks, const UnionCalendar& calendar,
                         const MarketSettings& settings)
      : session_(session),
        risk_block_(per_position_risk(member_or_null(dsl, "risk"), settings.position_ratio)),
        risk_(risk_settings_of(risk_block_)),
        history_window_(strategy::plugin_history_window(std::nullopt, dsl)),
        cooldown_(strategy::plugin_cooldown_days(dsl)),
        stocks_(stocks),
        settings_(settings),
        book_(stocks, calendar, risk_, settings),
        cooldown_until_(stocks.size(), -1) {
    for (std::size_t s = 0; s < stocks_.size(); ++s) index_of_[stocks_[s].code] = s;
  }

  MarketOutcome run(StageProgress& days) {
    strategy::BarsByCode universe;
    for (const TradableStock& stock : stocks_) universe.push_back({stock.code, &stock.bars, 0});
    session_.set_universe(universe);
    days.for_each(book_.day_count(), [this](std::size_t day) { run_day(day); });
    return book_.outcome();
  }

 private:
  // The stored risk block with the run's per-position ratio as its positionRatio.
  static Json per_position_risk(const Json& risk, double position_ratio) {
    Json copy = risk.is_object() ? risk : Json::object();
    copy["positionRatio"] = position_ratio;
    return copy;
  }

  void run_day(std::size_t day) {
    for (std::size_t s = 0; s < stocks_.size(); ++s) book_.meet(s, day);
    const strategy::PluginSignals answers = ask(day);
    std::vector<bool> sold_today(stocks_.size(), false);
    exit_positions(day, answers, sold_today);
    for (const Candidate& candidate : candidates(day, answers, sold_today)) buy(candidate);
    book_.close_day(day);
  }

  bool asked(std::size_t s) const {
    return book_.today(s) != kNoBar && book_.today(s) >= 1;
  }

  // One call for every stock with a previous bar; the script's signals by code in the order in
  // which the codes first appear in the answer.
  strategy::PluginSignals ask(std::size_t day) {
    const double equity_before = std::max(1.0, book_.equity());
    strategy::PluginCall call;
    for (std::size_t s = 0; s < stocks_.size(); ++s) {
      if (!asked(s)) continue;
      const std::string& code = stocks_[s].code;
      const std::size_t signal_bar = book_.today(s) - 1;
      call.selected_tickers.push_back(code);
      call.indices[code] = signal_bar;
      call.positions[code] = strategy::plugin_position_payload(
          position_snapshot(s, signal_bar, equity_before));
    }
    if (call.selected_tickers.empty()) return {};
    call.signal_date = book_.date(day);
    call.max_single_weight = settings_.position_ratio;
    call.max_total_exposure =
        settings_.position_ratio * static_cast<double>(settings_.max_positions);
    call.history_window = history_window_;
    return session_.call(call);
  }

  strategy::PluginPosition position_snapshot(std::size_t s, std::size_t signal_bar,
                                             double equity_before) const {
    strategy::PluginPosition snapshot;
    const std::optional<OpenPosition>& held = book_.position(s);
    if (!held) return snapshot;
    const double close = stocks_[s].bars.column(BarField::close)[signal_bar];
    snapshot.quantity = static_cast<double>(held->quantity);
    snapshot.entry_price = held->entry_price;
    snapshot.weight = static_cast<double>(held->quantity) * close / equity_before;
    snapshot.highest = held->highest;
    snapshot.stop_loss = held->stop_loss;
    snapshot.take_profit = held->take_profit;
    snapshot.holding_days = std::max(
        0LL, static_cast<long long>(signal_bar) - static_cast<long long>(held->entry_index));
    return snapshot;
  }

  void exit_positions(std::size_t day, const strategy::PluginSignals& answers,
                      std::vector<bool>& sold_today) {
    const std::vector<std::size_t> held = book_.open_order();
    for (std::size_t s : held) {
      if (book_.today(s) == kNoBar) continue;
      const OpenPosition& position = *book_.position(s);
      const double previous_close =
          asked(s) ? stocks_[s].bars.column(BarField::close)[book_.today(s) - 1]
                   : book_.last_price(s);
      const strategy::PluginSignal* given = answers.find(stocks_[s].code);
      const strategy::PluginSignal& signal = given != nullptr ? *given : kNoSignal;
      const bool exit = signal.action == "sell" ||
                        (position.stop_loss > 0.0 && previous_close <= position.stop_loss) ||
                        (position.take_profit > 0.0 && previous_close >= position.take_profit);
      // A sale the execution rules stop or cut keeps the (rest of the) position; its exit is
      // asked again on its next bar.
      if (!exit || book_.sell(s, plugin_trade_reason(signal, kPluginSellReason)) == 0) continue;
      sold_today[s] = true;
      if (!book_.position(s)) cooldown_until_[s] = static_cast<long long>(day) + cooldown_;
    }
  }

  // The day's "buy" answers that may be bought, highest confidence first, ties in answer order.
  std::vector<Candidate> candidates(std::size_t day, const strategy::PluginSignals& answers,
                                    const std::vector<bool>& sold_today) const {
    std::vector<Candidate> found;
    for (const strategy::PluginSignal& signal : answers.all()) {
      const auto stock = index_of_.find(signal.code);
      if (stock == index_of_.end()) continue;
      const std::size_t s = stock->second;
      if (book_.position(s) || sold_today[s] || book_.full()) continue;
      if (static_cast<long long>(day) <= cooldown_until_[s]) continue;
      if (signal.action != "buy" || book_.today(s) == kNoBar) continue;
      const double weight =
          std::min(settings_.position_ratio, strategy::plugin_target_weight(signal, risk_block_));
      found.push_back(Candidate{strategy::plugin_confidence(signal), weight, s, &signal});
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
      return a.confidence > b.confidence;
    });
    return found;
  }

  // The fill of up to min(cash, equity x weight) at the day's open; nullopt below one lot or
  // when amount plus fee exceeds the cash.
  std::optional<Fill> plan_weighted_buy(double weight, double open) const {
    Fill fill;
    fill.price = buy_fill_price(open, risk_.slippage_bps);
    fill.quantity =
        affordable_lot_shares(std::min(book_.cash(), book_.equity() * weight), fill.price);
    if (fill.quantity < kSharesPerLot) return std::nullopt;
    fill.amount = static_cast<double>(fill.quantity) * fill.price;
    fill.fee = trade_fee(TradeSide::buy, fill.amount, risk_.fees);
    if (fill.amount + fill.fee > book_.cash()) return std::nullopt;
    return fill;
  }

  void buy(const Candidate& candidate) {
    const std::size_t s = candidate.stock;
    if (book_.position(s) || book_.full()) return;
    const std::optional<Fill> fill = plan_weighted_buy(
        candidate.weight, stocks_[s].bars.column(BarField::open)[book_.today(s)]);
    if (!fill) return;
    const strategy::PluginPriceLevels levels =
        strategy::plugin_entry_levels(*candidate.signal, risk_block_, fill->price);
    book_.buy(s, *fill, plugin_trade_reason(*candidate.signal, kPluginBuyReason), levels.stop_loss,
              levels.take_profit);
  }

  strategy::PluginSession& session_;
  const Json risk_block_;
  const RiskSettings risk_;
  const long long history_window_;
  const long long cooldown_;
  const std::vector<TradableStock>& stocks_;
  const MarketSettings& settings_;
  std::unordered_map<std::string, std::size_t> index_of_;
  MarketBook book_;
  std::vector<long long> cooldown_until_;  // per stock: calendar position up to which no buy
};

}  // namespace

MarketOutcome simulate_plugin_market(strategy::PluginSession& session, const Json& dsl,
                                     const std::vector<TradableStock>& stocks,
                                     const UnionCalendar& calendar,
                                     const MarketSettings& settings, StageProgress& days) {
  return PluginMarketSimulation(session, dsl, stocks, calendar, settings).run(days);
}

}  // namespace quorvane::quant::backtest
