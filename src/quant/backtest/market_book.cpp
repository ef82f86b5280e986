#include "quant/backtest/market_book.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/numbers.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {

using strategy::BarField;

MarketBook::MarketBook(const std::vector<TradableStock>& stocks, const UnionCalendar& calendar,
                       const RiskSettings& risk, const MarketSettings& settings)
    : stocks_(stocks),
      calendar_(calendar),
      risk_(risk),
      max_positions_(settings.max_positions),
      fill_rules_(settings.execution),
      cursors_(stocks.size()),
      cash_(settings.initial_cash) {}

bool MarketBook::meet(std::size_t s, std::size_t day) {
  StockCursor& cursor = cursors_[s];
  const strategy::PreparedBars& bars = stocks_[s].bars;
  cursor.today = kNoBar;
  if (cursor.next >= bars.size() || calendar_.day_of[s][cursor.next] != day) return false;
  cursor.today = cursor.next++;
  cursor.last_price = bars.column(BarField::close)[cursor.today];
  return true;
}

std::string MarketBook::date(std::size_t day) const {
  return warehouse::date_text(calendar_.days[day]);
}

bool MarketBook::full() const {
  return open_order_.size() >= static_cast<std::size_t>(max_positions_);
}

double MarketBook::equity() const {
  double value = cash_;
  for (std::size_t s : open_order_) {
    value += static_cast<double>(cursors_[s].position->quantity) * cursors_[s].last_price;
  }
  return value;
}

long long MarketBook::sell(std::size_t s, std::string reason) {
  StockCursor& cursor = cursors_[s];
  OpenPosition& held = *cursor.position;
  const std::size_t i = cursor.today;
  const strategy::PreparedBars& bars = stocks_[s].bars;
  const long long shares =
      fill_rules_.fillable_shares(held.code, bars, i, TradeSide::sell, held.quantity);
  if (shares == 0) return 0;
  const Fill fill = plan_sell(shares, bars.column(BarField::open)[i], risk_.slippage_bps,
                              fill_rules_.fees_on(risk_.fees, bars.day(i)));
  const double cost = sold_share_of_cost(held.cost, shares, held.quantity);
  const double pnl = fill.amount - fill.fee - cost;
  cash_ += fill.amount - fill.fee;
  TradeRecord record = trade_record(bars.date(i), TradeSide::sell, fill, pnl, std::move(reason));
  record.code = held.code;
  record.name = held.name;
  tally_.trades.push_back(std::move(record));
  ++tally_.closed;
  if (pnl > 0.0) ++tally_.wins;
  held.quantity -= shares;
  held.cost -= cost;
  if (held.quantity > 0) return shares;
  cursor.position.reset();
  open_order_.erase(std::find(open_order_.begin(), open_order_.end(), s));
  return shares;
}

bool MarketBook::buy(std::size_t s, Fill fill, std::string reason, double stop_loss,
                     double take_profit) {
  StockCursor& cursor = cursors_[s];
  const TradableStock& stock = stocks_[s];
  const std::size_t i = cursor.today;
  const long long shares =
      fill_rules_.fillable_shares(stock.code, stock.bars, i, TradeSide::buy, fill.quantity);
  if (shares == 0) return false;
  if (shares < fill.quantity) fill = resized_buy(fill, shares, risk_.fees);
  cash_ -= fill.amount + fill.fee;
  const std::string_view name = stock.bars.name(i);
  const std::string date = stock.bars.date(i);
  OpenPosition position{stock.code, name.empty() ? stock.code : std::string(name),
                        fill.quantity, fill.amount + fill.fee, fill.price,
                        std::max(stock.bars.column(BarField::high)[i], fill.price), date,
                        stop_loss, take_profit, i};
  TradeRecord record = trade_record(date, TradeSide::buy, fill, std::nullopt,
                                    std::move(reason));
  record.code = position.code;
  record.name = position.name;
  tally_.trades.push_back(std::move(record));
  cursor.position = std::move(position);
  open_order_.push_back(s);
  return true;
}

void MarketBook::close_day(std::size_t day) {
  double market_value = 0.0;
  for (std::size_t s : open_order_) {
    StockCursor& cursor = cursors_[s];
    if (cursor.today != kNoBar) {
      const strategy::PreparedBars& bars = stocks_[s].bars;
      double& highest = cursor.position->highest;
      highest = std::max({highest, bars.column(BarField::high)[cursor.today],
                          bars.column(BarField::close)[cursor.today]});
    }
    market_value += static_cast<double>(cursor.position->quantity) * cursor.last_price;
  }
  tally_.points.push_back(EquityPoint{date(day),
                                      round_half_even(cash_ + market_value, 2), 0.0,
                                      round_half_even(cash_, 2),
                                      static_cast<long long>(open_order_.size())});
}

MarketOutcome MarketBook::outcome() {
  MarketOutcome out;
  out.cash = cash_;
  for (std::size_t s : open_order_) out.open_positions.push_back(*cursors_[s].position);
  std::sort(out.open_positions.begin(), out.open_positions.end(),
            [](const OpenPosition& a, const OpenPosition& b) { return a.code < b.code; });
  std::set<std::string> traded;
  for (const TradeRecord& trade : tally_.trades) traded.insert(trade.code.value_or(""));
  out.traded_symbol_count = static_cast<long long>(traded.size());
  if (fill_rules_.a_share()) {
    out.skipped_fills =
        fill_rules_.skipped_fills_json(static_cast<std::size_t>(kMarketTradeDetailLimit));
  }
  out.tally = std::move(tally_);
  return out;
}

}  // namespace quorvane::quant::backtest
