#include "quant/warehouse/bar_quality.h"

#include <algorithm>
#include <cmath>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr int kPercentDecimals = 2;
constexpr int kPriceDecimals = 4;

struct RowFlags {
  long long bad_ohlc = 0;
  long long negative_volume = 0;
  long long zero_volume = 0;
};

bool bad_ohlc(const DailyBar& bar) {
  const double lowest = std::min({bar.open, bar.high, bar.low, bar.close});
  return lowest <= 0.0 || bar.high + kOhlcTolerance < std::max(bar.open, bar.close) ||
         bar.low - kOhlcTolerance > std::min(bar.open, bar.close);
}

template <typename Bar>
RowFlags flag_rows(const std::vector<Bar>& bars) {
  RowFlags flags;
  for (const DailyBar& bar : bars) {
    flags.bad_ohlc += bad_ohlc(bar) ? 1 : 0;
    flags.negative_volume += (bar.volume < 0.0 || bar.amount < 0.0) ? 1 : 0;
    flags.zero_volume += bar.volume == 0.0 ? 1 : 0;
  }
  return flags;
}

template <typename Bar>
std::vector<std::string> distinct_dates(const std::vector<Bar>& bars) {
  std::vector<std::string> dates;
  dates.reserve(bars.size());
  for (const DailyBar& bar : bars) {
    dates.push_back(bar.date);
  }
  if (!std::is_sorted(dates.begin(), dates.end())) {
    std::sort(dates.begin(), dates.end());
  }
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  return dates;
}

Json empty_report() {
  return Json{{"status", "empty"},
              {"rowCount", 0},
              {"startDate", ""},
              {"endDate", ""},
              {"weekdaySpan", 0},
              {"estimatedTradingDays", 0},
              {"expectedTradingDays", 0},
              {"missingTradingDays", 0},
              {"calendarMode", "empty"},
              {"possibleMissingWeekdays", 0},
              {"possibleMissingTradingDays", 0},
              {"weekdayGapCount", 0},
              {"coveragePct", 0.0},
              {"badOhlcRows", 0},
              {"negativeVolumeRows", 0},
              {"zeroVolumeRows", 0},
              {"latestDate", ""},
              {"latestClose", 0.0}};
}

template <typename Bar>
Json grade_bars(const std::vector<Bar>& bars, const std::vector<std::string>* calendar) {
  if (bars.empty()) {
    return empty_report();
  }
  const std::vector<std::string> dates = distinct_dates(bars);
  const auto row_count = static_cast<long long>(dates.size());
  const Coverage coverage = grade_coverage(row_count, dates, calendar);
  const RowFlags flags = flag_rows(bars);
  const bool warning =
      quality_warning(row_count, flags.bad_ohlc, flags.negative_volume, coverage);
  Json report{{"status", warning ? "warning" : "passed"},
              {"rowCount", row_count},
              {"startDate", dates.front()},
              {"endDate", dates.back()}};
  append_coverage_fields(report, coverage);
  report["badOhlcRows"] = flags.bad_ohlc;
  report["negativeVolumeRows"] = flags.negative_volume;
  report["zeroVolumeRows"] = flags.zero_volume;
  report["latestDate"] = dates.back();
  report["latestClose"] = round_half_even(bars.back().close, kPriceDecimals);
  return report;
}

double field(const Json& row, const char* key) { return finite_number(member_or_null(row, key)); }

// Foreign rows read tolerantly; the date must pass normalize_date.
DailyBar graded_row(const Json& row) {
  DailyBar bar;
  bar.date = normalize_date(member_or_null(row, "date"));
  bar.open = field(row, "open");
  bar.high = field(row, "high");
  bar.low = field(row, "low");
  bar.close = field(row, "close");
  bar.volume = field(row, "volume");
  bar.amount = field(row, "amount");
  return bar;
}

}  // namespace

long long weekday_gap_count(const std::vector<std::string>& ascending_dates,
                            long long min_weekdays) {
  long long gaps = 0;
  for (std::size_t i = 1; i < ascending_dates.size(); ++i) {
    if (weekdays_between(ascending_dates[i - 1], ascending_dates[i]) >= min_weekdays) {
      ++gaps;
    }
  }
  return gaps;
}

std::optional<CalendarGapStats> trading_calendar_gap_stats(
    const std::vector<std::string>& dates, const std::vector<std::string>& calendar) {
  if (dates.empty() || calendar.empty()) {
    return std::nullopt;
  }
  const auto first = std::lower_bound(calendar.begin(), calendar.end(), dates.front());
  const auto last = std::upper_bound(calendar.begin(), calendar.end(), dates.back());
  if (first >= last) {
    return std::nullopt;
  }
  CalendarGapStats stats;
  auto own = dates.begin();
  bool in_gap = false;
  for (auto day = first; day != last; ++day) {
    while (own != dates.end() && *own < *day) ++own;  // both ascending: one merge pass
    const bool present = own != dates.end() && *own == *day;
    ++stats.expected_trading_days;
    if (!present) {
      ++stats.missing_trading_days;
      stats.calendar_gap_count += in_gap ? 0 : 1;
    }
    in_gap = !present;
  }
  return stats;
}

bool quality_warning(long long rows, long long bad_ohlc, long long negative_volume,
                     const Coverage& coverage) {
  return rows < kMinPassingBars || bad_ohlc > 0 || negative_volume > 0 ||
         coverage.weekday_gap_count > 0;
}

void append_coverage_fields(Json& document, const Coverage& coverage) {
  document["weekdaySpan"] = coverage.weekday_span;
  document["estimatedTradingDays"] = coverage.estimated_trading_days;
  document["expectedTradingDays"] = coverage.expected_trading_days;
  document["missingTradingDays"] = coverage.missing_trading_days;
  document["calendarMode"] = coverage.calendar_mode;
  document["possibleMissingWeekdays"] = coverage.missing_trading_days;
  document["possibleMissingTradingDays"] = coverage.missing_trading_days;
  document["longGapThresholdWeekdays"] = kLongGapMinWeekdays;
  document["weekdayGapCount"] = coverage.weekday_gap_count;
  document["coveragePct"] = coverage.coverage_pct;
}

Coverage calendar_coverage(long long row_count, std::string_view first, std::string_view last,
                           const CalendarGapStats& stats) {
  Coverage coverage;
  coverage.weekday_span = weekday_span_count(first, last);
  coverage.estimated_trading_days = estimated_trading_span_count(first, last);
  coverage.expected_trading_days = stats.expected_trading_days;
  coverage.missing_trading_days = stats.missing_trading_days;
  coverage.weekday_gap_count = stats.calendar_gap_count;
  coverage.calendar_mode = stats.calendar_mode;
  coverage.coverage_pct = round_half_even(
      static_cast<double>(row_count) / static_cast<double>(stats.expected_trading_days) * 100.0,
      kPercentDecimals);
  return coverage;
}

Coverage grade_coverage(long long row_count, const std::vector<std::string>& dates,
                        const std::vector<std::string>* calendar) {
  const auto stats = calendar ? trading_calendar_gap_stats(dates, *calendar) : std::nullopt;
  if (stats) {
    return calendar_coverage(row_count, dates.front(), dates.back(), *stats);
  }
  Coverage coverage;
  coverage.weekday_span = weekday_span_count(dates.front(), dates.back());
  coverage.estimated_trading_days = estimated_trading_span_count(dates.front(), dates.back());
  const long long estimate = coverage.estimated_trading_days;
  coverage.expected_trading_days = estimate;
  coverage.missing_trading_days = std::max(0LL, estimate - row_count);
  coverage.weekday_gap_count = weekday_gap_count(dates);
  coverage.calendar_mode = "estimated_weekday";
  coverage.coverage_pct =
      estimate == 0 ? 0.0
                    : round_half_even(std::min(100.0, static_cast<double>(row_count) /
                                                          static_cast<double>(estimate) * 100.0),
                                      kPercentDecimals);
  return coverage;
}

Json daily_bar_quality(const Json& rows, const std::vector<std::string>* calendar) {
  std::vector<DailyBar> bars;
  if (rows.is_array()) {
    bars.reserve(rows.size());
    for (const Json& row : rows) {
      bars.push_back(graded_row(row));
    }
  }
  return grade_bars(bars, calendar);
}

Json daily_bar_quality(const std::vector<DailyBar>& bars,
                       const std::vector<std::string>* calendar) {
  return grade_bars(bars, calendar);
}

Json daily_bar_quality(const std::vector<StoredBar>& bars,
                       const std::vector<std::string>* calendar) {
  return grade_bars(bars, calendar);
}

}  // namespace quorvane::quant::warehouse
