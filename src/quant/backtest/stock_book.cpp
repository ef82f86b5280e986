#include "quant/backtest/stock_book.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/numbers.h"

namespace quorvane::quant::backtest {

using strategy::BarField;

StockBook::StockBook(const strategy::PreparedBars& bars, const RiskSettings& risk,
                     const ExecutionSettings& execution, std::string code, double initial_cash)
    : bars_(bars),
      risk_(risk),
      fill_rules_(execution),
      code_(std::move(code)),
      open_(bars.column(BarField::open)),
      high_(bars.column(BarField::high)),
      close_(bars.column(BarField::close)),
      cash_(initial_cash) {}

TradeRecord* StockBook::sell(std::size_t i, std::string reason) {
  const long long shares =
      fill_rules_.fillable_shares(code_, bars_, i, TradeSide::sell, quantity_);
  if (shares == 0) return nullptr;
  const Fill fill = plan_sell(shares, open_[i], risk_.slippage_bps,
                              fill_rules_.fees_on(risk_.fees, bars_.day(i)));
  const double cost = sold_share_of_cost(position_cost_, shares, quantity_);
  const double pnl = fill.amount - fill.fee - cost;
  cash_ += fill.amount - fill.fee;
  tally_.trades.push_back(trade_record(bars_.date(i), TradeSide::sell, fill, pnl, std::move(reason)));
  ++tally_.closed;
  if (pnl > 0.0) ++tally_.wins;
  quantity_ -= shares;
  position_cost_ -= cost;
  if (quantity_ == 0) position_cost_ = entry_price_ = highest_ = 0.0;
  return &tally_.trades.back();
}

TradeRecord* StockBook::buy(std::size_t i, double ratio, std::string reason) {
  std::optional<Fill> fill = plan_buy(cash_, ratio, open_[i], risk_);
  if (!fill) return nullptr;
  const long long shares =
      fill_rules_.fillable_shares(code_, bars_, i, TradeSide::buy, fill->quantity);
  if (shares == 0) return nullptr;
  if (shares < fill->quantity) fill = resized_buy(*fill, shares, risk_.fees);
  cash_ -= fill->amount + fill->fee;
  quantity_ = fill->quantity;
  position_cost_ = fill->amount + fill->fee;
  entry_price_ = fill->price;
  highest_ = std::max(high_[i], fill->price);
  tally_.trades.push_back(
      trade_record(bars_.date(i), TradeSide::buy, *fill, std::nullopt, std::move(reason)));
  return &tally_.trades.back();
}

void StockBook::close_bar(std::size_t i) {
  if (quantity_ > 0) highest_ = std::max({highest_, high_[i], close_[i]});
  const double equity = cash_ + static_cast<double>(quantity_) * close_[i];
  tally_.points.push_back(
      EquityPoint{bars_.date(i), round_half_even(equity, 2), close_[i], 0.0, quantity_});
}

BacktestResult StockBook::result(double initial_cash) const {
  const std::string first_date = bars_.date(0);
  const std::string last_date = bars_.date(bars_.size() - 1);
  Json result = Json::object();
  result["startDate"] = first_date;
  result["endDate"] = last_date;
  result["initialCash"] = round_half_even(initial_cash, 2);
  result["finalEquity"] = final_equity(tally_, initial_cash);
  result["cash"] = round_half_even(cash_, 2);
  result["positionQuantity"] = quantity_;
  result["positionMarketValue"] =
      round_half_even(static_cast<double>(quantity_) * close_[bars_.size() - 1], 2);
  BacktestFigures figures =
      add_performance_summary(result, tally_, initial_cash, tally_.trades.empty() ? 0 : 1);
  figures.start_date = first_date;
  figures.end_date = last_date;
  add_trade_detail_summary(result, tally_.trades, kStockTradeDetailLimit);
  result["equityCurve"] = equity_curve_json(tally_.points, stock_point_json);
  fill_rules_.add_skipped_fills(result, static_cast<std::size_t>(kStockTradeDetailLimit));
  return BacktestResult{true, false, std::move(figures), std::move(result)};
}

}  // namespace quorvane::quant::backtest
