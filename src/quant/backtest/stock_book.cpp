#include "quant/backtest/stock_book.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/numbers.h"

namespace quorvane::quant::backtest {

using strategy::BarField;

StockBook::StockBook(const strategy::PreparedBars& bars, const RiskSettings& risk,
                     double initial_cash)
    : bars_(bars),
      risk_(risk),
      open_(bars.column(BarField::open)),
      high_(bars.column(BarField::high)),
      close_(bars.column(BarField::close)),
      cash_(initial_cash) {}

TradeRecord& StockBook::sell(std::size_t i, std::string reason) {
  const Fill fill = plan_sell(quantity_, open_[i], risk_);
  const double pnl = fill.amount - fill.fee - position_cost_;
  cash_ += fill.amount - fill.fee;
  tally_.trades.push_back(trade_record(bars_.date(i), TradeSide::sell, fill, pnl, std::move(reason)));
  ++tally_.closed;
  if (pnl > 0.0) ++tally_.wins;
  quantity_ = 0;
  position_cost_ = entry_price_ = highest_ = 0.0;
  return tally_.trades.back();
}

TradeRecord* StockBook::buy(std::size_t i, double ratio, std::string reason) {
  const std::optional<Fill> fill = plan_buy(cash_, ratio, open_[i], risk_);
  if (!fill) return nullptr;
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
  return BacktestResult{true, false, std::move(figures), std::move(result)};
}

}  // namespace quorvane::quant::backtest
