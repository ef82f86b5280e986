// The book of a market backtest, shared by the rule and plugin loops: the union calendar, each
// stock's walk through its own bars, one cash account, the open positions in the order they
// opened, the trades and one portfolio equity point per calendar date.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quant/backtest/backtest_summary.h"
#include "quant/backtest/execution_rules.h"
#include "quant/backtest/fill_rules.h"
#include "quant/backtest/market_simulation.h"
#include "quant/backtest/union_calendar.h"

namespace quorvane::quant::backtest {

inline constexpr std::size_t kNoBar = static_cast<std::size_t>(-1);

class MarketBook {
 public:
  // REQUIRES: stocks, their calendar and risk outlive the book; every stock has at least one bar.
  MarketBook(const std::vector<TradableStock>& stocks, const UnionCalendar& calendar,
             const RiskSettings& risk, const MarketSettings& settings);

  std::size_t day_count() const { return calendar_.days.size(); }
  // YYYY-MM-DD of a calendar day.
  std::string date(std::size_t day) const;

  // Moves stock s to the calendar day: true, with today(s) its bar, when it has a bar that day;
  // else today(s) is kNoBar. Call once per day for every stock, days in order.
  bool meet(std::size_t s, std::size_t day);
  // The stock's bar on the current day, or kNoBar.
  std::size_t today(std::size_t s) const { return cursors_[s].today; }
  // The close of the stock's latest bar met so far.
  double last_price(std::size_t s) const { return cursors_[s].last_price; }
  const std::optional<OpenPosition>& position(std::size_t s) const {
    return cursors_[s].position;
  }
  // Held stocks in the order their positions opened.
  const std::vector<std::size_t>& open_order() const { return open_order_; }
  bool full() const;

  double cash() const { return cash_; }
  // Cash plus the held positions at their last prices.
  double equity() const;

  // Sells stock s's position at today's open: all of it, or what the execution rules let fill
  // (a position cut by the volume cap stays open with the rest). Answers the shares sold.
  // REQUIRES: position(s) and today(s) set.
  long long sell(std::size_t s, std::string reason);
  // Opens stock s's position with the fill at today's open, as far as the execution rules let
  // it fill, and the given price levels (0.0 when none). False when nothing filled.
  // REQUIRES: !position(s), today(s) set, fill within the cash.
  bool buy(std::size_t s, Fill fill, std::string reason, double stop_loss = 0.0,
           double take_profit = 0.0);
  // Marks the highest prices of the positions traded today and records the day's equity point.
  void close_day(std::size_t day);

  // Ends the book.
  MarketOutcome outcome();

 private:
  // One stock's walk: the next bar to meet and the bar of the current day.
  struct StockCursor {
    std::size_t next = 0;
    std::size_t today = kNoBar;
    double last_price = 0.0;
    std::optional<OpenPosition> position;
  };

  const std::vector<TradableStock>& stocks_;
  const UnionCalendar& calendar_;
  const RiskSettings& risk_;
  const long long max_positions_;
  FillRules fill_rules_;
  std::vector<StockCursor> cursors_;
  std::vector<std::size_t> open_order_;
  double cash_;
  SimulationTally tally_;
};

}  // namespace quorvane::quant::backtest
