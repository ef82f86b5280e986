#include "quant/backtest/market_simulation.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "common/numbers.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::BarField;
using strategy::PositionContext;

inline constexpr std::size_t kNoBar = static_cast<std::size_t>(-1);

// Per-stock walk state: the next bar to meet and the bar of the current day.
struct StockCursor {
  std::size_t next = 0;
  std::size_t today = kNoBar;
  double last_price = 0.0;
  std::optional<OpenPosition> position;
};

struct Candidate {
  double score;
  std::size_t stock;
  std::size_t bar;
};

class MarketSimulation {
 public:
  MarketSimulation(const strategy::StrategyPlan& plan, const RiskSettings& risk,
                   const std::vector<TradableStock>& stocks, const UnionCalendar& calendar,
                   const MarketSettings& settings)
      : plan_(plan), risk_(risk), stocks_(stocks), settings_(settings),
        cursors_(stocks.size()), calendar_(calendar), cash_(settings.initial_cash) {}

  MarketOutcome run() {
    for (std::size_t day = 0; day < calendar_.days.size(); ++day) run_day(day);
    return outcome();
  }

 private:
  void run_day(std::size_t day) {
    std::vector<Candidate> candidates;
    for (std::size_t s = 0; s < stocks_.size(); ++s) {
      StockCursor& cursor = cursors_[s];
      const strategy::PreparedBars& bars = stocks_[s].bars;
      cursor.today = kNoBar;
      if (cursor.next >= bars.size() || calendar_.day_of[s][cursor.next] != day) continue;
      cursor.today = cursor.next++;
      cursor.last_price = bars.column(BarField::close)[cursor.today];
      visit(s, candidates);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    for (const Candidate& candidate : candidates) buy(candidate);
    mark_highest();
    record_point(warehouse::date_text(calendar_.days[day]));
  }

  // Exit check of a held stock, or the candidate test of a flat one.
  void visit(std::size_t s, std::vector<Candidate>& candidates) {
    StockCursor& cursor = cursors_[s];
    const strategy::PreparedBars& bars = stocks_[s].bars;
    const std::size_t i = cursor.today;
    if (cursor.position) {
      if (i == 0) return;
      const OpenPosition& held = *cursor.position;
      const strategy::ExitDecision decision = strategy::exit_decision(
          plan_, bars, i - 1, PositionContext{held.quantity, held.entry_price, held.highest});
      if (decision.exit) sell(s, decision.reason);
      return;  // sold or not, never a candidate today
    }
    if (i == 0 || open_order_.size() >= static_cast<std::size_t>(settings_.max_positions)) return;
    if (!strategy::strategy_entry(plan_, bars, i - 1, PositionContext{})) return;
    const double score =
        strategy::strategy_score(plan_, strategy::Side::entry, bars, i - 1, PositionContext{});
    candidates.push_back(Candidate{score, s, i});
  }

  void sell(std::size_t s, const std::string& reason) {
    StockCursor& cursor = cursors_[s];
    const OpenPosition& held = *cursor.position;
    const std::size_t i = cursor.today;
    const Fill fill = plan_sell(held.quantity, stocks_[s].bars.column(BarField::open)[i], risk_);
    const double pnl = fill.amount - fill.fee - held.cost;
    cash_ += fill.amount - fill.fee;
    TradeRecord record = trade_record(stocks_[s].bars.date(i), TradeSide::sell, fill, pnl,
                                      reason + kNextOpenSuffix);
    record.code = held.code;
    record.name = held.name;
    tally_.trades.push_back(std::move(record));
    ++tally_.closed;
    if (pnl > 0.0) ++tally_.wins;
    cursor.position.reset();
    open_order_.erase(std::find(open_order_.begin(), open_order_.end(), s));
  }

  void buy(const Candidate& candidate) {
    StockCursor& cursor = cursors_[candidate.stock];
    if (cursor.position || open_order_.size() >= static_cast<std::size_t>(settings_.max_positions)) {
      return;
    }
    const TradableStock& stock = stocks_[candidate.stock];
    const std::size_t i = candidate.bar;
    const std::optional<Fill> fill =
        plan_buy(cash_, settings_.position_ratio, stock.bars.column(BarField::open)[i], risk_);
    if (!fill) return;
    cash_ -= fill->amount + fill->fee;
    const warehouse::StoredBar& bar = stock.bars.row(i);
    OpenPosition position{stock.code, bar.name.empty() ? stock.code : bar.name,
                          fill->quantity, fill->amount + fill->fee, fill->price,
                          std::max(stock.bars.column(BarField::high)[i], fill->price), bar.date,
                          0.0, 0.0, i};
    TradeRecord record = trade_record(bar.date, TradeSide::buy, *fill, std::nullopt,
                                      kMarketEntryReason);
    record.code = position.code;
    record.name = position.name;
    tally_.trades.push_back(std::move(record));
    cursor.position = std::move(position);
    open_order_.push_back(candidate.stock);
  }

  void mark_highest() {
    for (std::size_t s : open_order_) {
      const StockCursor& cursor = cursors_[s];
      if (cursor.today == kNoBar) continue;
      const strategy::PreparedBars& bars = stocks_[s].bars;
      double& highest = cursors_[s].position->highest;
      highest = std::max({highest, bars.column(BarField::high)[cursor.today],
                          bars.column(BarField::close)[cursor.today]});
    }
  }

  void record_point(std::string_view date) {
    double market_value = 0.0;
    for (std::size_t s : open_order_) {
      market_value += static_cast<double>(cursors_[s].position->quantity) * cursors_[s].last_price;
    }
    tally_.points.push_back(portfolio_point(date, cash_, market_value, open_order_.size()));
  }

  MarketOutcome outcome() {
    std::vector<OpenPosition> open;
    for (std::size_t s : open_order_) open.push_back(*cursors_[s].position);
    return market_outcome(std::move(tally_), cash_, std::move(open));
  }

  const strategy::StrategyPlan& plan_;
  const RiskSettings& risk_;
  const std::vector<TradableStock>& stocks_;
  const MarketSettings& settings_;
  std::vector<StockCursor> cursors_;
  const UnionCalendar& calendar_;
  std::vector<std::size_t> open_order_;  // held stocks in the order their positions opened
  double cash_;
  SimulationTally tally_;
};

}  // namespace

MarketOutcome market_outcome(SimulationTally tally, double cash,
                             std::vector<OpenPosition> open_positions) {
  MarketOutcome out;
  out.cash = cash;
  out.open_positions = std::move(open_positions);
  std::sort(out.open_positions.begin(), out.open_positions.end(),
            [](const OpenPosition& a, const OpenPosition& b) { return a.code < b.code; });
  std::set<std::string> traded;
  for (const TradeRecord& trade : tally.trades) traded.insert(trade.code.value_or(""));
  out.traded_symbol_count = static_cast<long long>(traded.size());
  out.tally = std::move(tally);
  return out;
}

EquityPoint portfolio_point(std::string_view date, double cash, double market_value,
                            std::size_t open_positions) {
  return EquityPoint{std::string(date), round_half_even(cash + market_value, 2), 0.0,
                     round_half_even(cash, 2), static_cast<long long>(open_positions)};
}

MarketOutcome simulate_market(const strategy::StrategyPlan& plan, const RiskSettings& risk,
                              const std::vector<TradableStock>& stocks,
                              const UnionCalendar& calendar, const MarketSettings& settings) {
  return MarketSimulation(plan, risk, stocks, calendar, settings).run();
}

}  // namespace quorvane::quant::backtest
