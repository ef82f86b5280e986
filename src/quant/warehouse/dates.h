// Trading-date text (YYYY-MM-DD) and day arithmetic on it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace quorvane::quant::warehouse {

inline constexpr double kAShareTradingDayRatio = 0.9348659003831418;  // 244 / 261

// YYYY-MM-DD from "2024-01-05", "2024-01-05 15:00:00", "20240105", "2024/01/05" ...
// Throws Error("invalid date") with fewer than 8 digits, or a date-format error when the
// digits do not form a real date.
std::string normalize_date(const Json& value);

// Whole days from older to newer (first 10 characters of each), at least 0; 0 when unreadable.
long long date_lag_days(std::string_view older, std::string_view newer);

// Mondays to Fridays from start to end, both included; 0 when unreadable or end < start.
long long weekday_span_count(std::string_view start, std::string_view end);

// max(1, round_half_even(span * ratio)); 0 for an empty span.
long long estimated_trading_span_count(std::string_view start, std::string_view end);

// Mondays to Fridays strictly between two YYYY-MM-DD dates (0 when unreadable or adjacent).
long long weekdays_between(std::string_view earlier, std::string_view later);

// into becomes the sorted union of into and more. REQUIRES: both ascending and distinct.
void merge_sorted_dates(std::vector<std::string>& into, const std::vector<std::string>& more);

}  // namespace quorvane::quant::warehouse
