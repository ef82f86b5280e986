#include "quant/backtest/union_calendar.h"

#include <algorithm>
#include <iterator>

namespace quorvane::quant::backtest {

UnionCalendar union_calendar(const std::vector<std::size_t>& sizes,
                             const std::function<std::string_view(std::size_t, std::size_t)>& date_of) {
  UnionCalendar calendar;
  std::vector<std::string_view> list_dates;
  std::vector<std::string_view> merged;
  for (std::size_t list = 0; list < sizes.size(); ++list) {
    list_dates.clear();
    for (std::size_t i = 0; i < sizes[list]; ++i) list_dates.push_back(date_of(list, i));
    merged.clear();
    std::set_union(calendar.dates.begin(), calendar.dates.end(), list_dates.begin(),
                   list_dates.end(), std::back_inserter(merged));
    calendar.dates.swap(merged);
  }
  calendar.day_of.resize(sizes.size());
  for (std::size_t list = 0; list < sizes.size(); ++list) {
    std::vector<std::uint32_t>& days = calendar.day_of[list];
    days.reserve(sizes[list]);
    std::size_t day = 0;
    for (std::size_t i = 0; i < sizes[list]; ++i) {
      const std::string_view date = date_of(list, i);
      while (calendar.dates[day] != date) ++day;
      days.push_back(static_cast<std::uint32_t>(day));
    }
  }
  return calendar;
}

}  // namespace quorvane::quant::backtest
