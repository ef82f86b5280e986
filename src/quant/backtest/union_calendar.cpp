#include "quant/backtest/union_calendar.h"

#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {

UnionCalendar union_calendar(const std::vector<std::span<const std::int32_t>>& lists) {
  UnionCalendar calendar;
  for (const std::span<const std::int32_t> list : lists) warehouse::merge_sorted_days(calendar.days, list);
  calendar.day_of.resize(lists.size());
  for (std::size_t l = 0; l < lists.size(); ++l) {
    std::vector<std::uint32_t>& positions = calendar.day_of[l];
    positions.reserve(lists[l].size());
    std::size_t position = 0;
    for (const std::int32_t day : lists[l]) {
      while (calendar.days[position] != day) ++position;
      positions.push_back(static_cast<std::uint32_t>(position));
    }
  }
  return calendar;
}

}  // namespace quorvane::quant::backtest
