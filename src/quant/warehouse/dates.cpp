#include "quant/warehouse/dates.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <optional>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"

namespace quorvane::quant::warehouse {
namespace {

using std::chrono::sys_days;

constexpr std::size_t kIsoDateChars = 10;
constexpr std::size_t kCompactDateDigits = 8;
constexpr long long kDaysPerWeek = 7;
constexpr long long kWeekdaysPerWeek = 5;

std::optional<int> digits_value(std::string_view text) {
  int value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') {
      return std::nullopt;
    }
    value = value * 10 + (ch - '0');
  }
  return value;
}

std::optional<sys_days> make_day(std::string_view year, std::string_view month,
                                 std::string_view day) {
  const auto y = digits_value(year);
  const auto m = digits_value(month);
  const auto d = digits_value(day);
  if (!y || !m || !d) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(*y),
                                        std::chrono::month(static_cast<unsigned>(*m)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  if (!ymd.ok() || *y < 1) {
    return std::nullopt;
  }
  return sys_days(ymd);
}

// The first 10 characters as YYYY-MM-DD.
std::optional<sys_days> parse_iso_day(std::string_view text) {
  if (text.size() < kIsoDateChars || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  return make_day(text.substr(0, 4), text.substr(5, 2), text.substr(8, 2));
}

std::string iso_text(sys_days day) {
  const std::chrono::year_month_day ymd(day);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buffer;
}

bool is_weekday(sys_days day) {
  const unsigned iso = std::chrono::weekday(day).iso_encoding();  // Monday 1 .. Sunday 7
  return iso <= 5;
}

// Mondays to Fridays in [first, last]; 0 when last < first.
long long weekdays_in(sys_days first, sys_days last) {
  if (last < first) {
    return 0;
  }
  const long long days = (last - first).count() + 1;
  long long count = days / kDaysPerWeek * kWeekdaysPerWeek;
  for (sys_days day = first + std::chrono::days(days / kDaysPerWeek * kDaysPerWeek); day <= last;
       day += std::chrono::days(1)) {
    count += is_weekday(day) ? 1 : 0;
  }
  return count;
}

[[noreturn]] void reject_date(const std::string& text, const char* format) {
  throw Error("time data '" + text + "' does not match format '" + format + "'");
}

}  // namespace

std::string normalize_date(const Json& value) {
  if (value.is_string()) {
    const auto& given = value.get_ref<const std::string&>();
    if (given.size() == kIsoDateChars && parse_iso_day(given)) {
      return given;  // already YYYY-MM-DD
    }
  }
  const std::string text = strip_unicode_space(value.is_null() ? "" : text_form(value));
  if (text.size() >= kIsoDateChars && text[4] == '-' && text[7] == '-') {
    const auto day = parse_iso_day(text);
    if (!day) {
      reject_date(text.substr(0, kIsoDateChars), "%Y-%m-%d");
    }
    return iso_text(*day);
  }
  std::string digits;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') {
      digits += ch;
    }
  }
  if (digits.size() < kCompactDateDigits) {
    throw Error("invalid date");
  }
  const auto day = make_day(std::string_view(digits).substr(0, 4),
                            std::string_view(digits).substr(4, 2),
                            std::string_view(digits).substr(6, 2));
  if (!day) {
    reject_date(digits.substr(0, kCompactDateDigits), "%Y%m%d");
  }
  return iso_text(*day);
}

long long date_lag_days(std::string_view older, std::string_view newer) {
  const auto from = parse_iso_day(older);
  const auto to = parse_iso_day(newer);
  if (!from || !to || *to < *from) {
    return 0;
  }
  return (*to - *from).count();
}

long long weekday_span_count(std::string_view start, std::string_view end) {
  const auto first = parse_iso_day(start);
  const auto last = parse_iso_day(end);
  if (!first || !last) {
    return 0;
  }
  return weekdays_in(*first, *last);
}

long long estimated_trading_span_count(std::string_view start, std::string_view end) {
  const long long span = weekday_span_count(start, end);
  if (span == 0) {
    return 0;
  }
  const double estimate =
      round_half_even(static_cast<double>(span) * kAShareTradingDayRatio, 0);
  return std::max(1LL, static_cast<long long>(estimate));
}

long long weekdays_between(std::string_view earlier, std::string_view later) {
  const auto first = parse_iso_day(earlier);
  const auto last = parse_iso_day(later);
  if (!first || !last) {
    return 0;
  }
  return weekdays_in(*first + std::chrono::days(1), *last - std::chrono::days(1));
}

void merge_sorted_dates(std::vector<std::string>& into, const std::vector<std::string>& more) {
  if (more.empty() || (!into.empty() && std::includes(into.begin(), into.end(), more.begin(),
                                                      more.end()))) {
    return;
  }
  std::vector<std::string> merged;
  merged.reserve(into.size() + more.size());
  std::set_union(std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()),
                 more.begin(), more.end(), std::back_inserter(merged));
  into = std::move(merged);
}

}  // namespace quorvane::quant::warehouse
