#include <gtest/gtest.h>

#include <random>

#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/bar_fixture.h"

namespace quorvane::quant::strategy {
namespace {

using testing::prepared;

// The mean as written down: the window's values added oldest first, then divided.
std::optional<double> plain_mean(const std::vector<double>& values, std::size_t i, std::size_t n) {
  if (i + 1 < n) return std::nullopt;
  double sum = 0.0;
  for (std::size_t k = i + 1 - n; k <= i; ++k) sum += values[k];
  return sum / static_cast<double>(n);
}

TEST(PrepareBars, MeansEqualThePlainSumBitForBit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> price(1.0, 300.0);
  std::vector<double> closes(600);
  std::vector<double> volumes(600);
  for (std::size_t i = 0; i < closes.size(); ++i) {
    closes[i] = price(random);
    volumes[i] = price(random) * 1e5;
  }
  const PreparedBars bars = prepared(closes, volumes);
  for (std::size_t slot = 0; slot < kMeanWindowsBars.size(); ++slot) {
    const auto n = static_cast<std::size_t>(kMeanWindowsBars[slot]);
    const auto ma = *bar_field_by_name("ma" + std::to_string(n));
    const auto vma = *bar_field_by_name("volume_ma" + std::to_string(n));
    for (std::size_t i = 0; i < closes.size(); ++i) {
      ASSERT_EQ(bars.value(ma, i), plain_mean(closes, i, n)) << "ma" << n << " at " << i;
      ASSERT_EQ(bars.value(vma, i), plain_mean(volumes, i, n)) << "volume_ma" << n << " at " << i;
    }
  }
}

TEST(PrepareBars, IndicatorsAreMissingUntilTheyCanBeFormed) {
  std::vector<double> closes(25);
  std::vector<double> volumes(25, 0.0);
  for (std::size_t i = 0; i < closes.size(); ++i) closes[i] = 10.0 + static_cast<double>(i);
  volumes[24] = 500.0;
  const PreparedBars bars = prepared(closes, volumes);

  EXPECT_FALSE(bars.value(BarField::ma20, 18));
  EXPECT_TRUE(bars.value(BarField::ma20, 19));
  EXPECT_FALSE(bars.value(BarField::ma250, 24));
  EXPECT_FALSE(bars.value(BarField::return_20, 19));
  EXPECT_EQ(bars.value(BarField::return_20, 20), 30.0 / 10.0 - 1.0);  // against the close at 0
  // A 20-bar mean volume of 0 gives no ratio; a zero volume over a positive mean gives 0, not null.
  EXPECT_FALSE(bars.value(BarField::volume_ratio_20, 23));
  EXPECT_EQ(bars.value(BarField::volume_ratio_20, 24), 500.0 / 25.0);
  EXPECT_EQ(bars.value(BarField::volume, 0), 0.0);
}

TEST(PrepareBars, BarDocumentListsStoredColumnsThenIndicators) {
  const PreparedBars bars = prepared({10.0, 11.0, 12.0, 13.0, 14.0});
  const Json bar = bars.bar_json(4);
  std::vector<std::string> keys;
  for (const auto& item : bar.items()) keys.push_back(item.key());
  ASSERT_EQ(keys.size(), 14u + 16u);
  EXPECT_EQ(keys[3], "open");
  EXPECT_EQ(keys[14], "ma5");
  EXPECT_EQ(keys[15], "volume_ma5");
  EXPECT_EQ(keys[29], "return_20");
  EXPECT_EQ(bar["ma5"], 12.0);
  EXPECT_TRUE(bar["ma10"].is_null());
}

TEST(RollingMean, MatchesItsContract) {
  const std::vector<double> values = {1.0, 2.0, 4.0};
  EXPECT_FALSE(rolling_mean(values, 1, 3));
  EXPECT_EQ(rolling_mean(values, 2, 3), 7.0 / 3.0);
  EXPECT_EQ(rolling_mean(values, 2, 2), 3.0);
}

}  // namespace
}  // namespace quorvane::quant::strategy
