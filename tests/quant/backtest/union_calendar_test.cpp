#include <gtest/gtest.h>

#include "quant/backtest/union_calendar.h"

namespace quorvane::quant::backtest {
namespace {

TEST(UnionCalendar, MergesDayListsAndPlacesEveryDay) {
  const struct {
    std::vector<std::vector<std::int32_t>> lists;
    std::vector<std::int32_t> days;
    std::vector<std::vector<std::uint32_t>> day_of;
  } cases[] = {
      {{}, {}, {}},
      {{{}, {3}}, {3}, {{}, {0}}},
      {{{1, 3, 5}, {2, 3, 9}, {-4, 5}}, {-4, 1, 2, 3, 5, 9}, {{1, 3, 4}, {2, 3, 5}, {0, 4}}},
      {{{7, 8}, {7, 8}}, {7, 8}, {{0, 1}, {0, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::span<const std::int32_t>> lists(c.lists.begin(), c.lists.end());
    const UnionCalendar calendar = union_calendar(lists);
    EXPECT_EQ(calendar.days, c.days);
    EXPECT_EQ(calendar.day_of, c.day_of);
  }
}

}  // namespace
}  // namespace quorvane::quant::backtest
