#include "quant/backtest/buy_hold_benchmark.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/numbers.h"
#include "quant/backtest/backtest_metrics.h"
#include "quant/backtest/backtest_records.h"
#include "quant/backtest/json_fields.h"
#include "quant/backtest/union_calendar.h"

namespace quorvane::quant::backtest {

std::vector<DatedClose> dated_closes(const strategy::PreparedBars& bars) {
  std::vector<DatedClose> closes;
  closes.reserve(bars.size());
  const auto close = bars.column(strategy::BarField::close);
  for (std::size_t i = 0; i < bars.size(); ++i) closes.push_back({bars.date(i), close[i]});
  return closes;
}

namespace {

std::vector<DatedClose> priced_bars(std::span<const DatedClose> bars) {
  std::vector<DatedClose> kept;
  kept.reserve(bars.size());
  for (const DatedClose& bar : bars) {
    if (std::isfinite(bar.close) && bar.close > 0.0) kept.push_back(bar);
  }
  return kept;
}

// name, totalReturnPct, maxDrawdownPct, annualizedReturnPct, finalEquity.
Json benchmark_head(const char* name, const std::vector<EquityPoint>& points,
                    double initial_cash) {
  Json doc = Json::object();
  doc["name"] = name;
  if (points.empty()) {
    doc["totalReturnPct"] = 0.0;
    doc["maxDrawdownPct"] = 0.0;
    doc["annualizedReturnPct"] = 0.0;
    doc["finalEquity"] = round_half_even(initial_cash, 2);
    return doc;
  }
  const double final_equity = points.back().equity;
  doc["totalReturnPct"] = round_half_even((final_equity / initial_cash - 1.0) * 100.0, 2);
  doc["maxDrawdownPct"] = round_half_even(max_drawdown_of(points) * 100.0, 2);
  doc["annualizedReturnPct"] = backtest_metrics(points, initial_cash, {}).annualized_return_pct;
  doc["finalEquity"] = final_equity;
  return doc;
}

// One stock of the equal-weight benchmark: its priced bars and the ratio it currently holds.
struct WeightedStock {
  std::vector<DatedClose> bars;
  std::size_t cursor = 0;
  double ratio = 1.0;
};

// Walks the union of the stocks' dates; each stock contributes its last known ratio.
std::vector<EquityPoint> equal_weight_points(std::vector<WeightedStock>& stocks,
                                             double initial_cash) {
  std::vector<std::size_t> sizes;
  for (const WeightedStock& stock : stocks) sizes.push_back(stock.bars.size());
  const UnionCalendar calendar = union_calendar(
      sizes, [&stocks](std::size_t s, std::size_t i) { return stocks[s].bars[i].date; });
  const auto symbol_count = static_cast<long long>(stocks.size());
  std::vector<EquityPoint> points;
  points.reserve(calendar.dates.size());
  for (std::size_t day = 0; day < calendar.dates.size(); ++day) {
    double sum = 0.0;
    for (std::size_t s = 0; s < stocks.size(); ++s) {
      WeightedStock& stock = stocks[s];
      if (stock.cursor < stock.bars.size() && calendar.day_of[s][stock.cursor] == day) {
        stock.ratio = stock.bars[stock.cursor].close / stock.bars.front().close;
        ++stock.cursor;
      }
      sum += stock.ratio;
    }
    const double mean = sum / static_cast<double>(stocks.size());
    points.push_back(EquityPoint{std::string(calendar.dates[day]),
                                 round_half_even(initial_cash * mean, 2), 0.0, 0.0, symbol_count});
  }
  return points;
}

}  // namespace

Json buy_hold_benchmark(std::span<const DatedClose> bars, double initial_cash) {
  const std::vector<DatedClose> kept = priced_bars(bars);
  std::vector<EquityPoint> points;
  if (kept.size() >= 2 && initial_cash > 0.0) {
    points.reserve(kept.size());
    const double first_close = kept.front().close;
    for (const DatedClose& bar : kept) {
      points.push_back(EquityPoint{std::string(bar.date),
                                   round_half_even(initial_cash * bar.close / first_close, 2),
                                   round_half_even(bar.close, 4), 0.0, 1});
    }
  }
  Json doc = benchmark_head(kStockBenchmarkName, points, initial_cash);
  doc["startDate"] = kept.empty() ? std::string() : std::string(kept.front().date);
  doc["endDate"] = kept.empty() ? std::string() : std::string(kept.back().date);
  doc["equityCurve"] = equity_curve_json(points, stock_benchmark_point_json);
  return doc;
}

Json market_buy_hold_benchmark(const std::vector<std::vector<DatedClose>>& stocks,
                               double initial_cash) {
  std::vector<WeightedStock> weighted;
  for (const auto& bars : stocks) {
    std::vector<DatedClose> kept = priced_bars(bars);
    if (kept.size() >= 2) weighted.push_back(WeightedStock{std::move(kept)});
  }
  if (!(initial_cash > 0.0)) weighted.clear();
  std::vector<EquityPoint> points;
  std::string start_date;
  std::string end_date;
  if (!weighted.empty()) {
    points = equal_weight_points(weighted, initial_cash);
    for (const WeightedStock& stock : weighted) {
      const std::string first(stock.bars.front().date);
      const std::string last(stock.bars.back().date);
      if (start_date.empty() || first < start_date) start_date = first;
      if (last > end_date) end_date = last;
    }
  }
  Json doc = benchmark_head(kMarketBenchmarkName, points, initial_cash);
  doc["symbolCount"] = static_cast<long long>(weighted.size());
  doc["startDate"] = start_date;
  doc["endDate"] = end_date;
  doc["equityCurve"] = equity_curve_json(points, market_benchmark_point_json);
  return doc;
}

double attach_backtest_benchmark(Json& result, Json benchmark) {
  const std::string name = text_field(benchmark, {"name"});
  const double benchmark_return = number_field(benchmark, "totalReturnPct", 0.0);
  const double benchmark_drawdown = number_field(benchmark, "maxDrawdownPct", 0.0);
  const double result_return = number_field(result, "totalReturnPct", 0.0);
  result["benchmark"] = std::move(benchmark);
  result["benchmarkName"] = name.empty() ? std::string(kStockBenchmarkName) : name;
  result["benchmarkReturnPct"] = round_half_even(benchmark_return, 2);
  result["benchmarkMaxDrawdownPct"] = round_half_even(benchmark_drawdown, 2);
  const double excess = round_half_even(result_return - benchmark_return, 2);
  result["excessReturnPct"] = excess;
  return excess;
}

}  // namespace quorvane::quant::backtest
