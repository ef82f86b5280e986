// Calendar dates as day numbers: days since 1970-01-01 of YYYY-MM-DD texts (proleptic
// Gregorian, years 0001..9999), the form that day arithmetic and compact day sets use.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Days since 1970-01-01 of a YYYY-MM-DD text with a real date in years 0001..9999; nullopt for
// any other text.
std::optional<std::int32_t> day_number(std::string_view date);
// YYYY-MM-DD of a day number in years 0001..9999. REQUIRES: day_number of some such date.
std::string date_text(std::int32_t day);

// The day numbers of 0001-01-01 and 9999-12-31: every day_number lies between them.
inline constexpr std::int32_t kFirstDayNumber = -719162;
inline constexpr std::int32_t kLastDayNumber = 2932896;

// day_number for a sequence of dates, most of which share the year and month of the date
// before (a stock's history): such a date costs its two day digits. Answers as day_number.
class DayNumberReader {
 public:
  std::optional<std::int32_t> read(std::string_view date);

 private:
  std::string month_;             // "YYYY-MM-" of the last date read whole; empty at first
  std::int32_t month_start_ = 0;  // the day number of its first day
  unsigned month_days_ = 0;
};

}  // namespace quorvane
