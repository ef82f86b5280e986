#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/backtest/execution_choice.h"
#include "quant/backtest/fill_rules.h"
#include "quant/backtest/price_limits.h"
#include "quant/backtest/trade_fee.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_risk.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {
namespace {

std::int32_t day(const char* date) { return *warehouse::day_number(date); }

TEST(PriceLimits, BoardsAndRatesByDate) {
  struct Case {
    const char* code;
    const char* name;
    const char* date;
    std::optional<double> rate;
  };
  const Case cases[] = {
      {"600000", "浦发银行", "2024-03-01", 0.10},
      {"000001", "ST平安", "2024-03-01", 0.05},
      {"002001", "*ST新和", "2024-03-01", 0.05},
      {"600001", "STAR", "2024-03-01", 0.05},  // a name beginning with ST is a warning
      {"600002", "浦ST", "2024-03-01", 0.10},
      {"300750", "宁德时代", "2020-08-21", 0.10},
      {"300750", "宁德时代", "2020-08-24", 0.20},
      {"300001", "*ST特锐", "2020-08-21", 0.05},
      {"300001", "*ST特锐", "2020-08-24", 0.20},
      {"688001", "华兴源创", "2024-03-01", 0.20},
      {"688002", "ST睿创", "2024-03-01", 0.20},
      {"830799", "艾融软件", "2024-03-01", 0.30},
      {"430047", "ST诺思", "2024-03-01", 0.30},
      {"920001", "纬达光电", "2024-03-01", 0.30},
      {"600000", "浦发银行", "1996-12-13", std::nullopt},  // before limits existed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(limit_rate_on(board_of_code(c.code), is_risk_warning_name(c.name), day(c.date)),
              c.rate)
        << c.code << " " << c.name << " " << c.date;
  }
}

TEST(PriceLimits, RoundHalfUpToTheCent) {
  // 10.05 x 1.1 = 11.055 and 10.05 x 0.9 = 9.045: both halves go up, as the exchanges round.
  const std::optional<PriceLimits> limits = price_limits(10.05, 0.10);
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->up_cents, 1106);
  EXPECT_EQ(limits->down_cents, 905);
  EXPECT_EQ(price_limits(3.33, 0.05)->up_cents, 350);   // 3.4965
  EXPECT_EQ(price_limits(3.33, 0.05)->down_cents, 316);  // 3.1635
  EXPECT_FALSE(price_limits(0.0, 0.10));
  EXPECT_FALSE(price_limits(std::nan(""), 0.10));
  EXPECT_FALSE(price_limits(1e300, 0.10));
}

TEST(StampTax, FollowsTheScheduleByDate) {
  EXPECT_DOUBLE_EQ(scheduled_stamp_tax_rate(day("2023-08-25")), 0.001);
  EXPECT_DOUBLE_EQ(scheduled_stamp_tax_rate(day("2023-08-28")), 0.0005);
  EXPECT_DOUBLE_EQ(scheduled_stamp_tax_rate(day("1980-01-01")), 0.001);
}

TEST(ExecutionChoice, TheOptionWinsOverTheRiskBlock) {
  const Json a_share_block = {{"executionRules", "a-share"}, {"maxVolumeShare", 0.5}};
  struct Case {
    Json options;
    Json risk;
    bool a_share;
    double max_volume_share;
  };
  const Case cases[] = {
      {Json::object(), Json::object(), false, 0.25},
      {Json::object(), a_share_block, true, 0.5},
      {Json{{"executionRules", " A-Share "}}, Json::object(), true, 0.25},
      {Json{{"executionRules", "simple"}}, a_share_block, false, 0.5},
      {Json{{"executionRules", "strict"}}, a_share_block, false, 0.5},  // unknown: simple
      {Json{{"executionRules", 1}}, a_share_block, false, 0.5},
      {Json{{"executionRules", nullptr}}, a_share_block, true, 0.5},    // unset: the block's
      {Json{{"executionRules", "  "}}, a_share_block, true, 0.5},
      {Json{{"maxVolumeShare", "0.1"}}, a_share_block, true, 0.1},
      {Json{{"maxVolumeShare", 0}}, a_share_block, true, 0.01},
      {Json{{"maxVolumeShare", 7}}, a_share_block, true, 1.0},
      {Json{{"maxVolumeShare", "abc"}}, a_share_block, true, 0.5},
  };
  for (const Case& c : cases) {
    const ExecutionSettings settings = resolve_execution(read_execution_request(c.options), c.risk);
    EXPECT_EQ(settings.a_share(), c.a_share) << c.options.dump() << " " << c.risk.dump();
    EXPECT_DOUBLE_EQ(settings.max_volume_share, c.max_volume_share) << c.options.dump();
  }
}

TEST(ExecutionChoice, StampTaxIsDatedUnlessTheBlockHoldsItsOwnRate) {
  const ExecutionRequest on = read_execution_request(Json{{"executionRules", "a-share"}});
  EXPECT_TRUE(resolve_execution(on, Json::object()).dated_stamp_tax);
  EXPECT_TRUE(resolve_execution(on, Json{{"stampTaxRate", 0.001}}).dated_stamp_tax);
  EXPECT_FALSE(resolve_execution(on, Json{{"stampTaxRate", 0.002}}).dated_stamp_tax);
  EXPECT_FALSE(resolve_execution(ExecutionRequest{}, Json::object()).dated_stamp_tax);
}

TEST(ExecutionChoice, RiskBlockKeepsTheRulesOnlyWhenAsked) {
  const std::string seven =
      R"("positionRatio":0.25,"maxPositions":5,"stopLossPct":0.08,"takeProfitPct":0.0,)"
      R"("slippageBps":5,"commissionRate":0.0003,"stampTaxRate":0.001)";
  EXPECT_EQ(dump_json(strategy::normalize_strategy_risk(Json{{"executionRules", "simple"}})),
            "{" + seven + "}");
  EXPECT_EQ(dump_json(strategy::normalize_strategy_risk(
                Json{{"executionRules", "A-share"}, {"maxVolumeShare", 3}})),
            "{" + seven + R"(,"executionRules":"a-share","maxVolumeShare":1.0})");
}

// One stock's bars: {open, close, volume} per day from 2020-08-20 (the last four days before
// and the first days of the ChiNext 20 % limit), named `name`.
struct Bar {
  double open;
  double close;
  double volume;
};

strategy::PreparedBars bars_of(const std::vector<Bar>& bars, const std::string& name,
                               const std::vector<std::string>& dates) {
  std::vector<warehouse::StoredBar> rows;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    warehouse::StoredBar row;
    row.date = dates[i];
    row.name = name;
    row.open = bars[i].open;
    row.close = bars[i].close;
    row.high = std::max(bars[i].open, bars[i].close);
    row.low = std::min(bars[i].open, bars[i].close);
    row.volume = bars[i].volume;
    rows.push_back(row);
  }
  return strategy::prepare_bars(rows);
}

TEST(FillRules, StopOrCutOrdersAtTheFillBar) {
  struct Case {
    const char* what;
    const char* code;
    const char* name;
    const char* fill_date;
    Bar fill_bar;  // after a bar closing at 10.00
    TradeSide side;
    long long expected_shares;
    const char* reason;  // nullptr: filled as asked
  };
  const Case cases[] = {
      {"limit-up open", "600000", "浦发", "2024-03-05", {11.00, 11.00, 5e6}, TradeSide::buy, 0,
       "limit-up"},
      {"just below limit-up", "600000", "浦发", "2024-03-05", {10.99, 11.0, 5e6}, TradeSide::buy,
       1000, nullptr},
      {"sell on a limit-up open", "600000", "浦发", "2024-03-05", {11.00, 11.0, 5e6},
       TradeSide::sell, 1000, nullptr},
      {"limit-down open", "600000", "浦发", "2024-03-05", {9.00, 9.0, 5e6}, TradeSide::sell, 0,
       "limit-down"},
      {"buy on a limit-down open", "600000", "浦发", "2024-03-05", {9.00, 9.0, 5e6},
       TradeSide::buy, 1000, nullptr},
      {"risk warning limit-up at 5 %", "600000", "*ST浦发", "2024-03-05", {10.50, 10.5, 5e6},
       TradeSide::buy, 0, "limit-up"},
      {"one-price limit day with volume", "600000", "浦发", "2024-03-05", {11.00, 11.0, 300},
       TradeSide::buy, 0, "limit-up"},
      {"zero-volume bar", "600000", "浦发", "2024-03-05", {10.00, 10.0, 0}, TradeSide::sell, 0,
       "suspended"},
      {"ChiNext +19 % before 2020-08-24", "300750", "宁德", "2020-08-21", {11.90, 11.9, 5e6},
       TradeSide::buy, 0, "limit-up"},
      {"ChiNext +19 % from 2020-08-24", "300750", "宁德", "2020-08-24", {11.90, 11.9, 5e6},
       TradeSide::buy, 1000, nullptr},
      {"volume cap cuts to whole lots", "600000", "浦发", "2024-03-05", {10.10, 10.1, 2000},
       TradeSide::buy, 500, "volume-cap"},
      {"volume cap below one lot", "600000", "浦发", "2024-03-05", {10.10, 10.1, 399},
       TradeSide::sell, 0, "volume-cap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const strategy::PreparedBars bars =
        bars_of({{10.0, 10.0, 1e6}, c.fill_bar}, c.name, {"2020-01-02", c.fill_date});
    FillRules rules(resolve_execution(read_execution_request(Json{{"executionRules", "a-share"}}),
                                      Json::object()));
    EXPECT_EQ(rules.fillable_shares(c.code, bars, 1, c.side, 1000), c.expected_shares);
    const Json skipped = rules.skipped_fills_json(10);
    if (c.reason == nullptr) {
      EXPECT_TRUE(skipped["items"].empty());
      continue;
    }
    ASSERT_EQ(skipped["items"].size(), 1u);
    const Json& item = skipped["items"][0];
    EXPECT_EQ(item["date"], c.fill_date);
    EXPECT_EQ(item["code"], c.code);
    EXPECT_EQ(item["side"], c.side == TradeSide::buy ? "buy" : "sell");
    EXPECT_EQ(item["reason"], c.reason);
    EXPECT_EQ(item["requestedShares"], 1000);
    EXPECT_EQ(item["filledShares"], c.expected_shares);
  }
}

TEST(FillRules, VolumeCapInWholeLots) {
  EXPECT_EQ(volume_cap_shares(2000, 0.25), 500);
  EXPECT_EQ(volume_cap_shares(399, 0.25), 0);
  EXPECT_EQ(volume_cap_shares(0, 0.25), 0);
  EXPECT_EQ(volume_cap_shares(std::nan(""), 0.25), 0);
  EXPECT_EQ(volume_cap_shares(HUGE_VAL, 0.25), 100'000'000'000'000'000);
}

TEST(FillRules, SimpleRulesFillEverythingAndReportNothing) {
  const strategy::PreparedBars bars =
      bars_of({{10.0, 10.0, 1e6}, {11.0, 11.0, 0}}, "浦发", {"2024-03-04", "2024-03-05"});
  FillRules rules{ExecutionSettings{}};
  EXPECT_EQ(rules.fillable_shares("600000", bars, 1, TradeSide::buy, 1000), 1000);
  Json result = Json::object();
  rules.add_skipped_fills(result, 10);
  EXPECT_FALSE(result.contains("skippedFills"));
  EXPECT_DOUBLE_EQ(rules.fees_on(FeeRates{}, day("2024-03-05")).stamp_tax_rate, 0.001);
}

TEST(FillRules, FirstBarHasNoLimitAndCountsKeepEveryReason) {
  FillRules rules(resolve_execution(read_execution_request(Json{{"executionRules", "a-share"}}),
                                    Json::object()));
  const strategy::PreparedBars bars = bars_of(
      {{50.0, 50.0, 1e6}, {55.0, 55.0, 1e6}, {55.0, 55.0, 0}, {49.5, 49.5, 1e6}},
      "浦发", {"2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07"});
  EXPECT_EQ(rules.fillable_shares("600000", bars, 0, TradeSide::buy, 100), 100);
  EXPECT_EQ(rules.fillable_shares("600000", bars, 1, TradeSide::buy, 100), 0);
  EXPECT_EQ(rules.fillable_shares("600000", bars, 2, TradeSide::sell, 100), 0);
  EXPECT_EQ(rules.fillable_shares("600000", bars, 3, TradeSide::sell, 100), 0);  // 55 x 0.9
  EXPECT_EQ(dump_json(rules.skipped_fills_json(2)["counts"]),
            R"({"limitUp":1,"limitDown":1,"suspended":1,"volumeCap":0})");
  const Json items = rules.skipped_fills_json(2)["items"];
  ASSERT_EQ(items.size(), 2u);  // the latest two, in date order
  EXPECT_EQ(items[0]["date"], "2024-03-06");
  EXPECT_EQ(items[1]["date"], "2024-03-07");
  EXPECT_DOUBLE_EQ(rules.fees_on(FeeRates{}, day("2024-03-05")).stamp_tax_rate, 0.0005);
}

}  // namespace
}  // namespace quorvane::quant::backtest
