#include "quant/backtest/plugin_market_simulation.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/numbers.h"
#include "quant/backtest/execution_rules.h"
#include "quant/backtest/plugin_stock_simulation.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/strategy/plugin_signals.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::BarField;

inline constexpr std::size_t kNoBar = static_cast<std::size_t>(-1);

struct StockCursor {
  std::size_t next = 0;
  std::size_t today = kNoBar;  // the stock's bar on the current date
  double last_price = 0.0;
  std::optional<OpenPosition> position;
  long long cooldown_until = -1;  // calendar position up to which no buy is made
};

struct Candidate {
  double confidence;
  double weight;
  std::size_t stock;
  const Json* raw;
};

class PluginMarketSimulation {
 public:
  PluginMarketSimulation(strategy::PluginSession& session, const Json& dsl,
                         const std::vector<TradableStock>& stocks, const UnionCalendar& calendar,
                         const MarketSettings& settings)
      : session_(session),
        risk_block_(per_position_risk(member_or_null(dsl, "risk"), settings.position_ratio)),
        risk_(risk_settings_of(risk_block_)),
        history_window_(strategy::plugin_history_window(Json(), dsl)),
        cooldown_(strategy::plugin_cooldown_days(dsl)),
        stocks_(stocks),
        settings_(settings),
        cursors_(stocks.size()),
        calendar_(calendar),
        cash_(settings.initial_cash) {
    for (std::size_t s = 0; s < stocks_.size(); ++s) index_of_[stocks_[s].code] = s;
  }

  MarketOutcome run() {
    strategy::BarsByCode universe;
    for (const TradableStock& stock : stocks_) universe.push_back({stock.code, &stock.bars, 0});
    session_.set_universe(universe);
    for (std::size_t day = 0; day < calendar_.days.size(); ++day) run_day(day);
    std::vector<OpenPosition> open;
    for (std::size_t s : open_order_) open.push_back(*cursors_[s].position);
    return market_outcome(std::move(tally_), cash_, std::move(open));
  }

 private:
  // The stored risk block with the run's per-position ratio as its positionRatio.
  static Json per_position_risk(const Json& risk, double position_ratio) {
    Json copy = risk.is_object() ? risk : Json::object();
    copy["positionRatio"] = position_ratio;
    return copy;
  }

  void run_day(std::size_t day) {
    for (std::size_t s = 0; s < stocks_.size(); ++s) {
      StockCursor& cursor = cursors_[s];
      cursor.today = kNoBar;
      if (cursor.next >= stocks_[s].bars.size() || calendar_.day_of[s][cursor.next] != day) {
        continue;
      }
      cursor.today = cursor.next++;
      cursor.last_price = stocks_[s].bars.column(BarField::close)[cursor.today];
    }
    const Json answers = ask(day);
    std::vector<bool> sold_today(stocks_.size(), false);
    exit_positions(day, answers, sold_today);
    for (const Candidate& candidate : candidates(day, answers, sold_today)) buy(candidate);
    mark_highest();
    double market_value = 0.0;
    for (std::size_t s : open_order_) {
      market_value += static_cast<double>(cursors_[s].position->quantity) * cursors_[s].last_price;
    }
    tally_.points.push_back(
        portfolio_point(warehouse::date_text(calendar_.days[day]), cash_, market_value,
                        open_order_.size()));
  }

  double equity() const {
    double value = cash_;
    for (std::size_t s : open_order_) {
      value += static_cast<double>(cursors_[s].position->quantity) * cursors_[s].last_price;
    }
    return value;
  }

  static bool asked(const StockCursor& cursor) {
    return cursor.today != kNoBar && cursor.today >= 1;
  }

  // One call for every stock with a previous bar; the raw signals mapped by code in the order
  // in which the codes first appear in the answer.
  Json ask(std::size_t day) {
    const double equity_before = std::max(1.0, equity());
    strategy::PluginCall call;
    for (std::size_t s = 0; s < stocks_.size(); ++s) {
      const StockCursor& cursor = cursors_[s];
      if (!asked(cursor)) continue;
      const std::string& code = stocks_[s].code;
      const std::size_t signal_bar = cursor.today - 1;
      call.selected_tickers.push_back(code);
      call.indices[code] = signal_bar;
      call.positions[code] = strategy::plugin_position_payload(
          position_snapshot(s, signal_bar, equity_before));
    }
    if (call.selected_tickers.empty()) return Json::object();
    call.signal_date = warehouse::date_text(calendar_.days[day]);
    call.max_single_weight = settings_.position_ratio;
    call.max_total_exposure =
        settings_.position_ratio * static_cast<double>(settings_.max_positions);
    call.history_window = history_window_;
    return strategy::plugin_signal_map(session_.call(call));
  }

  strategy::PluginPosition position_snapshot(std::size_t s, std::size_t signal_bar,
                                             double equity_before) const {
    strategy::PluginPosition snapshot;
    const std::optional<OpenPosition>& held = cursors_[s].position;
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

  void exit_positions(std::size_t day, const Json& answers, std::vector<bool>& sold_today) {
    const std::vector<std::size_t> held = open_order_;
    for (std::size_t s : held) {
      const StockCursor& cursor = cursors_[s];
      if (cursor.today == kNoBar) continue;
      const OpenPosition& position = *cursor.position;
      const double previous_close =
          asked(cursor) ? stocks_[s].bars.column(BarField::close)[cursor.today - 1]
                        : cursor.last_price;
      const Json& raw = member_or_null(answers, stocks_[s].code);
      const bool exit = strategy::plugin_action(raw) == "sell" ||
                        (position.stop_loss > 0.0 && previous_close <= position.stop_loss) ||
                        (position.take_profit > 0.0 && previous_close >= position.take_profit);
      if (!exit) continue;
      sell(s, raw);
      sold_today[s] = true;
      cursors_[s].cooldown_until = static_cast<long long>(day) + cooldown_;
    }
  }

  bool full() const {
    return open_order_.size() >= static_cast<std::size_t>(settings_.max_positions);
  }

  // The day's "buy" answers that may be bought, highest confidence first, ties in answer order.
  std::vector<Candidate> candidates(std::size_t day, const Json& answers,
                                    const std::vector<bool>& sold_today) const {
    std::vector<Candidate> found;
    for (auto it = answers.begin(); it != answers.end(); ++it) {
      const auto stock = index_of_.find(it.key());
      if (stock == index_of_.end()) continue;
      const std::size_t s = stock->second;
      const StockCursor& cursor = cursors_[s];
      if (cursor.position || sold_today[s] || full()) continue;
      if (static_cast<long long>(day) <= cursor.cooldown_until) continue;
      if (strategy::plugin_action(it.value()) != "buy" || cursor.today == kNoBar) continue;
      const double weight = std::min(settings_.position_ratio,
                                     strategy::plugin_target_weight(it.value(), risk_block_));
      found.push_back(Candidate{strategy::plugin_confidence(it.value()), weight, s, &it.value()});
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
      return a.confidence > b.confidence;
    });
    return found;
  }

  void sell(std::size_t s, const Json& raw) {
    StockCursor& cursor = cursors_[s];
    const OpenPosition& held = *cursor.position;
    const std::size_t i = cursor.today;
    const Fill fill = plan_sell(held.quantity, stocks_[s].bars.column(BarField::open)[i], risk_);
    const double pnl = fill.amount - fill.fee - held.cost;
    cash_ += fill.amount - fill.fee;
    TradeRecord record = trade_record(stocks_[s].bars.date(i), TradeSide::sell, fill, pnl,
                                      plugin_trade_reason(raw, kPluginSellReason));
    record.code = held.code;
    record.name = held.name;
    tally_.trades.push_back(std::move(record));
    ++tally_.closed;
    if (pnl > 0.0) ++tally_.wins;
    cursor.position.reset();
    open_order_.erase(std::find(open_order_.begin(), open_order_.end(), s));
  }

  // The fill of up to min(cash, equity x weight) at the day's open; nullopt below one lot or
  // when amount plus fee exceeds the cash.
  std::optional<Fill> plan_weighted_buy(double weight, double open) const {
    Fill fill;
    fill.price = buy_fill_price(open, risk_.slippage_bps);
    fill.quantity = affordable_lot_shares(std::min(cash_, equity() * weight), fill.price);
    if (fill.quantity < kSharesPerLot) return std::nullopt;
    fill.amount = static_cast<double>(fill.quantity) * fill.price;
    fill.fee = trade_fee(TradeSide::buy, fill.amount, risk_.fees);
    if (fill.amount + fill.fee > cash_) return std::nullopt;
    return fill;
  }

  void buy(const Candidate& candidate) {
    StockCursor& cursor = cursors_[candidate.stock];
    if (cursor.position || full()) return;
    const TradableStock& stock = stocks_[candidate.stock];
    const std::size_t i = cursor.today;
    const std::optional<Fill> fill =
        plan_weighted_buy(candidate.weight, stock.bars.column(BarField::open)[i]);
    if (!fill) return;
    cash_ -= fill->amount + fill->fee;
    const warehouse::StoredBar& bar = stock.bars.row(i);
    const strategy::PluginPriceLevels levels =
        strategy::plugin_entry_levels(*candidate.raw, risk_block_, fill->price);
    OpenPosition position{stock.code, bar.name.empty() ? stock.code : bar.name,
                          fill->quantity, fill->amount + fill->fee, fill->price,
                          std::max(stock.bars.column(BarField::high)[i], fill->price), bar.date,
                          levels.stop_loss, levels.take_profit, i};
    TradeRecord record = trade_record(bar.date, TradeSide::buy, *fill, std::nullopt,
                                      plugin_trade_reason(*candidate.raw, kPluginBuyReason));
    record.code = position.code;
    record.name = position.name;
    tally_.trades.push_back(std::move(record));
    cursor.position = std::move(position);
    open_order_.push_back(candidate.stock);
  }

  void mark_highest() {
    for (std::size_t s : open_order_) {
      StockCursor& cursor = cursors_[s];
      if (cursor.today == kNoBar) continue;
      const strategy::PreparedBars& bars = stocks_[s].bars;
      double& highest = cursor.position->highest;
      highest = std::max({highest, bars.column(BarField::high)[cursor.today],
                          bars.column(BarField::close)[cursor.today]});
    }
  }

  strategy::PluginSession& session_;
  const Json risk_block_;
  const RiskSettings risk_;
  const long long history_window_;
  const long long cooldown_;
  const std::vector<TradableStock>& stocks_;
  const MarketSettings& settings_;
  std::unordered_map<std::string, std::size_t> index_of_;
  std::vector<StockCursor> cursors_;
  const UnionCalendar& calendar_;
  std::vector<std::size_t> open_order_;  // held stocks in the order their positions opened
  double cash_;
  SimulationTally tally_;
};

}  // namespace

MarketOutcome simulate_plugin_market(strategy::PluginSession& session, const Json& dsl,
                                     const std::vector<TradableStock>& stocks,
                                     const UnionCalendar& calendar,
                                     const MarketSettings& settings) {
  return PluginMarketSimulation(session, dsl, stocks, calendar, settings).run();
}

}  // namespace quorvane::quant::backtest
