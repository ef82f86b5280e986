// The sorted union of several ascending date lists, with the position in it of every date of
// every list, so that daily loops compare positions instead of date text.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quorvane::quant::backtest {

struct UnionCalendar {
  std::vector<std::string_view> dates;            // ascending, distinct
  std::vector<std::vector<std::uint32_t>> day_of;  // day_of[list][i]: position of date i of list
};

// `date_of(list, i)` gives date i of a list of `sizes[list]` ascending distinct dates; the views
// must outlive the calendar.
UnionCalendar union_calendar(const std::vector<std::size_t>& sizes,
                             const std::function<std::string_view(std::size_t, std::size_t)>& date_of);

}  // namespace quorvane::quant::backtest
