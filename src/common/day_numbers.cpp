#include "common/day_numbers.h"

#include <array>

namespace quorvane {
namespace {

constexpr std::size_t kIsoDateChars = 10;

constexpr bool is_leap(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
  constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (the era-based civil count).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m, d};
}

std::optional<unsigned> digits(std::string_view text) {
  unsigned value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int32_t> day_number(std::string_view date) {
  if (date.size() != kIsoDateChars || date[4] != '-' || date[7] != '-') return std::nullopt;
  const auto year = digits(date.substr(0, 4));
  const auto month = digits(date.substr(5, 2));
  const auto day = digits(date.substr(8, 2));
  if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in_month(*year, *month)) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(days_from_civil(*year, *month, *day));
}

std::optional<std::int32_t> DayNumberReader::read(std::string_view date) {
  constexpr std::size_t kMonthChars = 8;  // "YYYY-MM-"
  if (date.size() == kIsoDateChars && date.substr(0, kMonthChars) == month_) {
    const auto day = digits(date.substr(kMonthChars));
    if (!day || *day < 1 || *day > month_days_) return std::nullopt;
    return month_start_ + static_cast<std::int32_t>(*day) - 1;
  }
  const std::optional<std::int32_t> whole = day_number(date);
  if (whole) {
    const unsigned year = *digits(date.substr(0, 4));
    const unsigned month = *digits(date.substr(5, 2));
    month_.assign(date.substr(0, kMonthChars));
    month_start_ = static_cast<std::int32_t>(days_from_civil(year, month, 1));
    month_days_ = days_in_month(year, month);
  }
  return whole;
}

std::string date_text(std::int32_t day) {
  const Civil civil = civil_from_days(day);
  std::string text(kIsoDateChars, '-');
  const auto put = [&text](std::size_t at, std::size_t width, std::int64_t value) {
    for (std::size_t k = width; k-- > 0; value /= 10) {
      text[at + k] = static_cast<char>('0' + value % 10);
    }
  };
  put(0, 4, civil.year);
  put(5, 2, civil.month);
  put(8, 2, civil.day);
  return text;
}

}  // namespace quorvane
