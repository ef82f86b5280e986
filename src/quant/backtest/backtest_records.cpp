#include "quant/backtest/backtest_records.h"

#include <algorithm>

#include "common/numbers.h"

namespace quorvane::quant::backtest {

namespace {

Json price_level_json(double level) {
  return level > 0.0 ? Json(round_half_even(level, 4)) : Json();
}

}  // namespace

Json TradeRecord::to_json() const {
  Json row = Json::object();
  row["date"] = date;
  if (code) row["code"] = *code;
  if (name) row["name"] = *name;
  row["side"] = side;
  row["price"] = price;
  row["quantity"] = quantity;
  row["amount"] = amount;
  row["fee"] = fee;
  if (plugin) {
    row["targetWeight"] = round_half_even(plugin->target_weight, 6);
    row["stopLoss"] = price_level_json(plugin->stop_loss);
    row["takeProfit"] = price_level_json(plugin->take_profit);
  }
  if (pnl) row["pnl"] = *pnl;
  row["reason"] = reason;
  return row;
}

Json stock_point_json(const EquityPoint& point) {
  return Json{{"date", point.date},
              {"equity", point.equity},
              {"close", point.close},
              {"position", point.held}};
}

Json portfolio_point_json(const EquityPoint& point) {
  return Json{{"date", point.date},
              {"equity", point.equity},
              {"cash", point.cash},
              {"positions", point.held}};
}

Json stock_benchmark_point_json(const EquityPoint& point) {
  return stock_point_json(point);
}

Json market_benchmark_point_json(const EquityPoint& point) {
  return Json{{"date", point.date}, {"equity", point.equity}, {"positions", point.held}};
}

Json equity_curve_json(const std::vector<EquityPoint>& points, PointForm form) {
  Json curve = Json::array();
  const std::size_t first = points.size() - std::min(points.size(), kEquityCurvePointLimit);
  for (std::size_t i = first; i < points.size(); ++i) curve.push_back(form(points[i]));
  return curve;
}

void add_trade_detail_summary(Json& result, const std::vector<TradeRecord>& trades,
                              long long limit) {
  const long long used_limit = std::max<long long>(1, limit);
  const std::size_t kept = std::min(trades.size(), static_cast<std::size_t>(used_limit));
  Json rows = Json::array();
  for (std::size_t i = trades.size() - kept; i < trades.size(); ++i) {
    rows.push_back(trades[i].to_json());
  }
  result["trades"] = std::move(rows);
  result["returnedTradeCount"] = static_cast<long long>(kept);
  result["tradeDetailLimit"] = used_limit;
  result["tradesTruncated"] = kept < trades.size();
}

}  // namespace quorvane::quant::backtest
