#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/parallel.h"
#include "quant/strategy/strategy_evaluation.h"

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

BarFieldSet fields_of(std::initializer_list<BarField> fields) {
  BarFieldSet set;
  for (const BarField field : fields) set.set(static_cast<std::size_t>(field));
  return set;
}

std::vector<double> column_copy(const PreparedBars& bars, BarField field) {
  const auto column = bars.column(field);
  return {column.begin(), column.end()};
}

// Equal bit for bit, NaN included.
void expect_same_columns(const PreparedBars& a, const PreparedBars& b) {
  for (std::size_t f = 0; f < kBarFieldCount; ++f) {
    const auto field = static_cast<BarField>(f);
    const std::vector<double> x = column_copy(a, field);
    const std::vector<double> y = column_copy(b, field);
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0)
        << bar_field_name(field);
  }
}

TEST(PrepareBars, FormsThePlanFieldsNowAndAnyOtherOnItsFirstRead) {
  const Json entry = {
      {"all", {{{"gt", {"ma5", "close"}}}, {{"gt", {"volume", "volume_ma20"}}}}}};
  const Json dsl = {{"entry", entry}, {"exit", {{"lt", {"close", 1.0}}}}};
  const BarFieldSet plan_fields = fields_read(dsl);
  EXPECT_EQ(plan_fields,
            fields_of({BarField::ma5, BarField::close, BarField::volume, BarField::volume_ma20}));

  std::vector<double> closes(300);
  std::vector<double> volumes(300);
  for (std::size_t i = 0; i < closes.size(); ++i) {
    closes[i] = 10.0 + static_cast<double>(i % 17) * 0.37;
    volumes[i] = 1000.0 + static_cast<double>(i % 5) * 250.0;
  }
  const auto columns = warehouse::bar_columns_of(testing::stored_bars(closes, volumes));
  const PreparedBars full = prepare_bars(columns);
  const PreparedBars lean = prepare_bars(columns, plan_fields);
  BarFieldSet expected = fields_of({BarField::ma5, BarField::volume_ma20});
  for (std::size_t f = 0; f <= static_cast<std::size_t>(BarField::turnover); ++f) expected.set(f);
  EXPECT_EQ(lean.formed(), expected);
  EXPECT_EQ(full.formed(), all_bar_fields());

  // Every thread reading the missing fields at once sees the same values as the full form.
  parallel_for_each_index(8, 4, [&](std::size_t) {
    for (std::size_t f = kBarFieldCount; f-- > 0;) (void)lean.column(static_cast<BarField>(f));
  });
  EXPECT_EQ(lean.formed(), all_bar_fields());
  expect_same_columns(lean, full);
  for (std::size_t i : {0u, 19u, 299u}) EXPECT_EQ(lean.bar_json(i), full.bar_json(i));
}

TEST(PrepareBars, ScriptPluginAndFaultyDocumentsReadEveryField) {
  const Json deep_rule = [] {
    Json group = {{"gt", {"ma5", 1.0}}};
    for (int depth = 0; depth < 40; ++depth) group = Json{{"all", Json::array({group})}};
    return Json{{"entry", group}, {"exit", Json::object()}};
  }();
  const Json cases[] = {
      {{"mode", "python"}, {"python", {{"code", "def entry(ctx):\n    return True\n"}}}},
      {{"mode", "python_plugin"}, {"plugin", {{"code", "def initialize(context):\n    pass\n"}}}},
      deep_rule,
  };
  for (const Json& dsl : cases) EXPECT_EQ(fields_read(dsl), all_bar_fields()) << dsl.dump();
  EXPECT_EQ(fields_read(Json{{"entry", {{"cross_up", {"ma10", "ma60"}}}}}),
            fields_of({BarField::ma10, BarField::ma60}));
}

TEST(RollingMean, MatchesItsContract) {
  const std::vector<double> values = {1.0, 2.0, 4.0};
  EXPECT_FALSE(rolling_mean(values, 1, 3));
  EXPECT_EQ(rolling_mean(values, 2, 3), 7.0 / 3.0);
  EXPECT_EQ(rolling_mean(values, 2, 2), 3.0);
}

}  // namespace
}  // namespace quorvane::quant::strategy
