// Grading of a bar list: coverage against a trading calendar (or a weekday estimate), long
// gaps and implausible rows. Pure computation, no database.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::warehouse {

inline constexpr long long kLongGapMinWeekdays = 10;
inline constexpr long long kMinPassingBars = 30;
inline constexpr double kOhlcTolerance = 1e-9;

struct CalendarGapStats {
  long long expected_trading_days = 0;
  long long missing_trading_days = 0;
  long long calendar_gap_count = 0;
  std::string calendar_mode = "local_market";
};

// Pairs of consecutive dates with at least min_weekdays weekdays strictly between them.
long long weekday_gap_count(const std::vector<std::string>& ascending_dates,
                            long long min_weekdays = kLongGapMinWeekdays);

// Expected = calendar dates from the first to the last of dates; missing runs are gaps.
// Nullopt when either list is empty or no calendar date falls in the span.
// REQUIRES: both lists ascending and distinct.
std::optional<CalendarGapStats> trading_calendar_gap_stats(
    const std::vector<std::string>& dates, const std::vector<std::string>& calendar);

// The BarQualityReport of rows (objects with date, open, high, low, close, volume, amount).
// Throws Error for a date normalize_date rejects.
Json daily_bar_quality(const Json& rows, const std::vector<std::string>* calendar = nullptr);
// The same for validated bars (dates already normalised).
Json daily_bar_quality(const std::vector<DailyBar>& bars,
                       const std::vector<std::string>* calendar = nullptr);
Json daily_bar_quality(const std::vector<StoredBar>& bars,
                       const std::vector<std::string>* calendar = nullptr);

// Coverage of one stock's dates; written into the quality report and the stock listing by
// append_coverage_fields().
struct Coverage {
  long long weekday_span = 0;
  long long estimated_trading_days = 0;
  long long expected_trading_days = 0;
  long long missing_trading_days = 0;
  std::string calendar_mode;
  long long weekday_gap_count = 0;
  double coverage_pct = 0.0;
};

// Coverage of a stock with row_count rows on the ascending distinct dates, against the
// calendar when it yields statistics, else against the weekday estimate.
// REQUIRES: dates not empty.
Coverage grade_coverage(long long row_count, const std::vector<std::string>& dates,
                        const std::vector<std::string>* calendar);
// The same from the calendar statistics of the stock's dates, first to last.
Coverage calendar_coverage(long long row_count, std::string_view first, std::string_view last,
                           const CalendarGapStats& stats);

// A stock needs review when it has too few rows, bad prices, negative volume or long gaps.
bool quality_warning(long long rows, long long bad_ohlc, long long negative_volume,
                     const Coverage& coverage);

// Appends weekdaySpan ... coveragePct, in that order.
void append_coverage_fields(Json& document, const Coverage& coverage);

}  // namespace quorvane::quant::warehouse
