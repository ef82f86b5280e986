// Helpers for store tests: a private temporary folder, file text and local wall-clock instants.
#pragma once
#include <ctime>
#include <filesystem>

#include "common/time.h"
#include "support/temp_dir.h"

namespace quorvane::stores {
namespace fs = std::filesystem;
}

namespace quorvane::stores::testing {

using quorvane::testing::read_text;
using quorvane::testing::TempDir;
using quorvane::testing::write_text;

// The instant of a local wall-clock time.
inline SystemTime local_time(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// A fixed local "now" for tests whose results depend on the date.
inline const SystemTime kJune12 = local_time(2024, 6, 12, 10, 1, 30);

}  // namespace quorvane::stores::testing
