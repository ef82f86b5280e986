// The sorted union of several ascending day-number lists, with the position in it of every day
// of every list, so that daily loops compare positions instead of dates.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::quant::backtest {

struct UnionCalendar {
  std::vector<std::int32_t> days;                  // ascending, distinct
  std::vector<std::vector<std::uint32_t>> day_of;  // day_of[list][i]: position of day i of list
};

// REQUIRES: each list ascending and distinct.
UnionCalendar union_calendar(const std::vector<std::span<const std::int32_t>>& lists);

}  // namespace quorvane::quant::backtest
