// The book of a single-stock backtest: cash, the one long position, its highest price since
// entry, the trades and one equity point per bar, shared by the rule and plugin loops.
#pragma once
#include <span>
#include <string>

#include "common/json.h"
#include "quant/backtest/backtest_summary.h"
#include "quant/backtest/execution_rules.h"
#include "quant/backtest/fill_rules.h"
#include "quant/strategy/position_context.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::backtest {

class StockBook {
 public:
  // `code` is the stock's, for its board. REQUIRES: bars and risk outlive the book.
  StockBook(const strategy::PreparedBars& bars, const RiskSettings& risk,
            const ExecutionSettings& execution, std::string code, double initial_cash);

  // Sells the position at bar i's open: all of it, or what the execution rules let fill (a
  // position cut by the volume cap stays open with the rest). nullptr when nothing filled;
  // else the record, valid until the next trade. REQUIRES: holding().
  TradeRecord* sell(std::size_t i, std::string reason);
  // Buys with `ratio` of the cash at bar i's open, as far as the execution rules let it fill;
  // nullptr when the fill falls below one lot or past the cash. The record stays valid until
  // the next trade. REQUIRES: !holding().
  TradeRecord* buy(std::size_t i, double ratio, std::string reason);
  // Marks the highest price of a held position and records bar i's equity point.
  void close_bar(std::size_t i);

  bool holding() const { return quantity_ > 0; }
  long long quantity() const { return quantity_; }
  double cash() const { return cash_; }
  double entry_price() const { return entry_price_; }
  double highest() const { return highest_; }
  strategy::PositionContext held_context() const {
    return strategy::PositionContext{quantity_, entry_price_, highest_};
  }

  // The keys from startDate to equityCurve of the finished loop.
  BacktestResult result(double initial_cash) const;

 private:
  const strategy::PreparedBars& bars_;
  const RiskSettings& risk_;
  FillRules fill_rules_;
  const std::string code_;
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

}  // namespace quorvane::quant::backtest
