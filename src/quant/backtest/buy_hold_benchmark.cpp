#include "quant/backtest/buy_hold_benchmark.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/numbers.h"
#include "quant/backtest/backtest_metrics.h"
#include "quant/backtest/backtest_records.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {

using warehouse::date_text;

std::vector<DatedClose> dated_closes(const strategy::PreparedBars& bars) {
  std::vector<DatedClose> closes;
  closes.reserve(bars.size());
  const auto close = bars.column(strategy::BarField::close);
  for (std::size_t i = 0; i < bars.size(); ++i) closes.push_back({bars.day(i), close[i]});
  return closes;
}

namespace {

bool is_priced(double close) { return std::isfinite(close) && close > 0.0; }

std::vector<DatedClose> priced_bars(std::span<const DatedClose> bars) {
  std::vector<DatedClose> kept;
  kept.reserve(bars.size());
  for (const DatedClose& bar : bars) {
    if (is_priced(bar.close)) kept.push_back(bar);
  }
  return kept;
}

// name, totalReturnPct, maxDrawdownPct, annualizedReturnPct, finalEquity.
BenchmarkOutcome benchmark_head(const char* name, const std::vector<EquityPoint>& points,
                                double initial_cash) {
  BenchmarkOutcome outcome;
  outcome.name = name;
  Json& doc = outcome.document;
  doc = Json::object();
  doc["name"] = name;
  if (points.empty()) {
    doc["totalReturnPct"] = 0.0;
    doc["maxDrawdownPct"] = 0.0;
    doc["annualizedReturnPct"] = 0.0;
    doc["finalEquity"] = round_half_even(initial_cash, 2);
    return outcome;
  }
  const double final_equity = points.back().equity;
  outcome.total_return_pct = round_half_even((final_equity / initial_cash - 1.0) * 100.0, 2);
  outcome.max_drawdown_pct = round_half_even(max_drawdown_of(points) * 100.0, 2);
  doc["totalReturnPct"] = outcome.total_return_pct;
  doc["maxDrawdownPct"] = outcome.max_drawdown_pct;
  doc["annualizedReturnPct"] = backtest_metrics(points, initial_cash, {}).annualized_return_pct;
  doc["finalEquity"] = final_equity;
  return outcome;
}

std::size_t next_priced_row(std::span<const double> closes, std::size_t row) {
  while (row < closes.size() && !is_priced(closes[row])) ++row;
  return row;
}

// One stock of the equal-weight benchmark: its first and last priced rows (two at least), the
// next priced row to take and the ratio it currently holds.
struct WeightedStock {
  std::size_t list = 0;  // its list in the calendar and the close columns
  std::size_t first = 0, last = 0;
  std::size_t cursor = 0;
  double ratio = 1.0;
};

// The stock when it has two priced rows at least.
std::optional<WeightedStock> weighted_stock(std::size_t list, std::span<const double> closes) {
  const std::size_t first = next_priced_row(closes, 0);
  std::size_t last = closes.size();
  while (last > first && !is_priced(closes[last - 1])) --last;
  if (last <= first + 1) return std::nullopt;
  return WeightedStock{list, first, last - 1, first, 1.0};
}

// Walks the calendar; each stock contributes its last known ratio. Only the days on which some
// stock has a priced bar make a point.
std::vector<EquityPoint> equal_weight_points(std::vector<WeightedStock>& stocks,
                                             const std::vector<std::span<const double>>& closes,
                                             const UnionCalendar& calendar, double initial_cash) {
  const auto symbol_count = static_cast<long long>(stocks.size());
  std::vector<EquityPoint> points;
  for (std::size_t day = 0; day < calendar.days.size(); ++day) {
    double sum = 0.0;
    bool priced_today = false;
    for (WeightedStock& stock : stocks) {
      const std::span<const double> close = closes[stock.list];
      if (stock.cursor <= stock.last && calendar.day_of[stock.list][stock.cursor] == day) {
        stock.ratio = close[stock.cursor] / close[stock.first];
        stock.cursor = next_priced_row(close, stock.cursor + 1);
        priced_today = true;
      }
      sum += stock.ratio;
    }
    if (!priced_today) continue;
    const double mean = sum / static_cast<double>(stocks.size());
    points.push_back(EquityPoint{date_text(calendar.days[day]),
                                 round_half_even(initial_cash * mean, 2), 0.0, 0.0, symbol_count});
  }
  return points;
}

}  // namespace

BenchmarkOutcome buy_hold_outcome(std::span<const DatedClose> bars, double initial_cash) {
  const std::vector<DatedClose> kept = priced_bars(bars);
  std::vector<EquityPoint> points;
  if (kept.size() >= 2 && initial_cash > 0.0) {
    points.reserve(kept.size());
    const double first_close = kept.front().close;
    for (const DatedClose& bar : kept) {
      points.push_back(EquityPoint{date_text(bar.day),
                                   round_half_even(initial_cash * bar.close / first_close, 2),
                                   round_half_even(bar.close, 4), 0.0, 1});
    }
  }
  BenchmarkOutcome outcome = benchmark_head(kStockBenchmarkName, points, initial_cash);
  Json& doc = outcome.document;
  doc["startDate"] = kept.empty() ? std::string() : date_text(kept.front().day);
  doc["endDate"] = kept.empty() ? std::string() : date_text(kept.back().day);
  doc["equityCurve"] = equity_curve_json(points, stock_benchmark_point_json);
  return outcome;
}

Json buy_hold_benchmark(std::span<const DatedClose> bars, double initial_cash) {
  return buy_hold_outcome(bars, initial_cash).document;
}

Json market_buy_hold_benchmark(const std::vector<std::vector<DatedClose>>& stocks,
                               double initial_cash) {
  std::vector<std::vector<std::int32_t>> days(stocks.size());
  std::vector<std::vector<double>> closes(stocks.size());
  std::vector<std::span<const std::int32_t>> day_lists;
  std::vector<std::span<const double>> close_lists;
  for (std::size_t s = 0; s < stocks.size(); ++s) {
    for (const DatedClose& bar : stocks[s]) {
      days[s].push_back(bar.day);
      closes[s].push_back(bar.close);
    }
    day_lists.emplace_back(days[s]);
    close_lists.emplace_back(closes[s]);
  }
  return market_buy_hold_benchmark(close_lists, union_calendar(day_lists), initial_cash);
}

BenchmarkOutcome market_buy_hold_outcome(const std::vector<std::span<const double>>& closes,
                                         const UnionCalendar& calendar, double initial_cash) {
  std::vector<WeightedStock> weighted;
  if (initial_cash > 0.0) {
    for (std::size_t s = 0; s < closes.size(); ++s) {
      if (auto stock = weighted_stock(s, closes[s])) weighted.push_back(*stock);
    }
  }
  std::vector<EquityPoint> points;
  std::string start_date;
  std::string end_date;
  if (!weighted.empty()) {
    points = equal_weight_points(weighted, closes, calendar, initial_cash);
    std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t last = 0;
    for (const WeightedStock& stock : weighted) {
      first = std::min(first, calendar.day_of[stock.list][stock.first]);
      last = std::max(last, calendar.day_of[stock.list][stock.last]);
    }
    start_date = date_text(calendar.days[first]);
    end_date = date_text(calendar.days[last]);
  }
  BenchmarkOutcome outcome = benchmark_head(kMarketBenchmarkName, points, initial_cash);
  Json& doc = outcome.document;
  doc["symbolCount"] = static_cast<long long>(weighted.size());
  doc["startDate"] = start_date;
  doc["endDate"] = end_date;
  doc["equityCurve"] = equity_curve_json(points, market_benchmark_point_json);
  return outcome;
}

Json market_buy_hold_benchmark(const std::vector<std::span<const double>>& closes,
                               const UnionCalendar& calendar, double initial_cash) {
  return market_buy_hold_outcome(closes, calendar, initial_cash).document;
}

double attach_backtest_benchmark(Json& result, BenchmarkOutcome benchmark,
                                 double total_return_pct) {
  result["benchmark"] = std::move(benchmark.document);
  result["benchmarkName"] = benchmark.name;
  result["benchmarkReturnPct"] = benchmark.total_return_pct;
  result["benchmarkMaxDrawdownPct"] = benchmark.max_drawdown_pct;
  const double excess = round_half_even(total_return_pct - benchmark.total_return_pct, 2);
  result["excessReturnPct"] = excess;
  return excess;
}

}  // namespace quorvane::quant::backtest
