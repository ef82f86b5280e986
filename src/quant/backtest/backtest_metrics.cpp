#include "quant/backtest/backtest_metrics.h"

#include <algorithm>
#include <cmath>

#include "common/numbers.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::backtest {

namespace {

double annualized_return(std::span<const EquityPoint> points, double initial_cash) {
  const double final_equity = points.back().equity;
  const long long span =
      std::max<long long>(1, warehouse::date_lag_days(points.front().date, points.back().date));
  if (!(final_equity > 0.0)) return -1.0;
  return std::pow(final_equity / initial_cash, kCalendarDaysPerYear / static_cast<double>(span)) -
         1.0;
}

double sharpe_ratio(std::span<const EquityPoint> points) {
  std::vector<double> returns;
  returns.reserve(points.size());
  for (std::size_t k = 1; k < points.size(); ++k) {
    const double previous = points[k - 1].equity;
    if (previous > 0.0) returns.push_back(points[k].equity / previous - 1.0);
  }
  if (returns.size() < 2) return 0.0;
  const double n = static_cast<double>(returns.size());
  double sum = 0.0;
  for (double r : returns) sum += r;
  const double mean = sum / n;
  double squares = 0.0;
  for (double r : returns) squares += (r - mean) * (r - mean);
  const double deviation = std::sqrt(squares / (n - 1.0));
  if (!(deviation > 0.0)) return 0.0;
  return mean / deviation * std::sqrt(kTradingPeriodsPerYear);
}

double profit_factor(std::span<const TradeRecord> trades) {
  double gross_profit = 0.0;
  double gross_loss = 0.0;
  for (const TradeRecord& trade : trades) {
    const double pnl = trade.pnl.value_or(0.0);
    if (pnl > 0.0) gross_profit += pnl;
    if (pnl < 0.0) gross_loss += std::fabs(pnl);
  }
  if (gross_loss > 0.0) return std::min(gross_profit / gross_loss, kProfitFactorCap);
  return gross_profit > 0.0 ? kProfitFactorCap : 0.0;
}

double exposure(std::span<const EquityPoint> points) {
  const auto exposed = std::count_if(points.begin(), points.end(),
                                     [](const EquityPoint& p) { return p.held > 0; });
  return static_cast<double>(exposed) / static_cast<double>(points.size()) * 100.0;
}

}  // namespace

BacktestMetrics backtest_metrics(std::span<const EquityPoint> points, double initial_cash,
                                 std::span<const TradeRecord> trades) {
  if (points.empty() || !(initial_cash > 0.0)) return {};
  BacktestMetrics metrics;
  metrics.annualized_return_pct = round_half_even(annualized_return(points, initial_cash) * 100.0, 2);
  metrics.sharpe = round_half_even(sharpe_ratio(points), 2);
  metrics.profit_factor = round_half_even(profit_factor(trades), 2);
  metrics.exposure_pct = round_half_even(exposure(points), 2);
  return metrics;
}

double max_drawdown(std::span<const double> values) {
  double peak = 0.0;
  double drawdown = 0.0;
  for (double value : values) {
    peak = std::max(peak, value);
    if (peak > 0.0) drawdown = std::max(drawdown, 1.0 - value / peak);
  }
  return drawdown;
}

double max_drawdown_of(std::span<const EquityPoint> points) {
  std::vector<double> values;
  values.reserve(points.size());
  for (const EquityPoint& point : points) values.push_back(point.equity);
  return max_drawdown(values);
}

}  // namespace quorvane::quant::backtest

namespace quorvane::quant::backtest {

void add_metrics_json(Json& result, const BacktestMetrics& metrics) {
  result["annualizedReturnPct"] = metrics.annualized_return_pct;
  result["sharpe"] = metrics.sharpe;
  result["profitFactor"] = metrics.profit_factor;
  result["exposurePct"] = metrics.exposure_pct;
}

}  // namespace quorvane::quant::backtest
