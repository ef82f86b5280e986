// Plugin backtests through the quant service and a real worker: the single-stock loop (cooldown,
// script weights, default and script price levels, exits on the levels whatever the script says,
// the position snapshot) and the market loop (confidence ranking, ties, the weight cap, stocks
// that start late, cooldown in calendar positions), with their result keys.
#include <gtest/gtest.h>

#include "common/error.h"
#include "plugin_strategy_fixture.h"

namespace quorvane::plugin::testing {
namespace {

const Json kBuy = {{"action", "buy"}, {"reason", "in"}};
const Json kSell = {{"action", "sell"}, {"reason", "out"}};

using PluginBacktest = PluginStrategyTest;

TEST_F(PluginBacktest, CooldownCountsBarsAfterTheSale) {
  store("600000", flat_bars(70));
  // Signal bar 49 says sell, so the sale fills on bar 50; every other bar says buy.
  const std::vector<std::pair<long long, int>> cases = {{3, 54}, {0, 51}};
  for (const auto& [cooldown, reentry] : cases) {
    const std::string id = save_plugin({{"cooldownDays", cooldown},
                                        {"default", kBuy},
                                        {"plan", {{day_after_new_year(49), kSell}}}});
    const Json result =
        service_.run_stock_backtest(id, "600000", {{"persist", false}, {"initialCash", 100000}});
    ASSERT_EQ(result["ok"], true) << result;
    const Json& trades = result["trades"];
    ASSERT_EQ(trades.size(), 3u) << trades;
    EXPECT_EQ(trades[0]["date"], day_after_new_year(1));
    EXPECT_EQ(trades[1]["date"], day_after_new_year(50));
    EXPECT_EQ(trades[2]["date"], day_after_new_year(reentry)) << cooldown;
    // Flat: holding count 0; the sale's signal bar is 48 bars after the entry bar.
    EXPECT_EQ(trades[0]["reason"], "in|h=0|n=1|w=0.25（次日开盘成交）");
    EXPECT_EQ(trades[1]["reason"], "out|h=48|n=50|w=0.25（次日开盘成交）");
    EXPECT_EQ(result["executionRule"], "专业 Python on_bar 收盘确认，下一交易日开盘成交");
  }
}

TEST_F(PluginBacktest, BuyWeightsAndPriceLevels) {
  store("600000", flat_bars(40));
  struct Case {
    Json signal;
    Json risk;
    long long quantity;
    double weight;
    Json stop_loss;
    Json take_profit;
  };
  // Fill price 10.005 (5 bps); the default risk block stops at 92 % and takes no profit.
  const std::vector<Case> cases = {
      {{{"action", "buy"}}, Json::object(), 2400, 0.25, 9.2046, nullptr},
      {{{"action", "buy"}, {"target_weight", 30}}, Json::object(), 2900, 0.3, 9.2046, nullptr},
      {{{"action", "buy"}, {"stopLoss", 9.5}, {"take_profit", 12}},
       {{"positionRatio", 0.5}}, 4900, 0.5, 9.5, 12.0},
      {{{"action", "buy"}}, {{"stopLossPct", 0}, {"takeProfitPct", 0.1}}, 2400, 0.25, nullptr,
       11.0055},
  };
  for (const Case& c : cases) {
    const std::string id =
        save_plugin({{"plan", {{day_after_new_year(0), c.signal}}}}, c.risk);
    const Json result = service_.run_stock_backtest(id, "600000", {{"persist", false}});
    ASSERT_EQ(result["trades"].size(), 1u) << result;
    const Json& buy = result["trades"][0];
    EXPECT_EQ(buy["quantity"], c.quantity) << c.signal;
    EXPECT_EQ(buy["targetWeight"], c.weight) << c.signal;
    EXPECT_EQ(buy["stopLoss"], c.stop_loss) << c.signal;
    EXPECT_EQ(buy["takeProfit"], c.take_profit) << c.signal;
    EXPECT_EQ(buy["reason"], "|h=0|n=1|w=" + dump_json(c.risk.value("positionRatio", 0.25)) +
                                 "（次日开盘成交）");
  }
}

TEST_F(PluginBacktest, PriceLevelsSellEvenWhenTheScriptHolds) {
  std::vector<Ohlc> bars = flat_bars(40);
  bars[20] = {10.0, 10.0, 9.0, 9.2};  // at the stop of 9.2046
  bars[30] = {10.0, 11.2, 10.0, 11.1};  // above the take-profit of 11.0055
  store("600000", bars);
  const std::string id =
      save_plugin({{"default", {{"action", "hold"}}},
                   {"plan", {{day_after_new_year(0), kBuy}, {day_after_new_year(25), kBuy}}}},
                  {{"takeProfitPct", 0.1}});
  const Json result = service_.run_stock_backtest(id, "600000", Json::object());
  ASSERT_EQ(result["ok"], true) << result;
  const Json& trades = result["trades"];
  ASSERT_EQ(trades.size(), 4u) << trades;
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "buy"}, {21, "sell"}, {26, "buy"}, {31, "sell"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(trades[i]["date"], day_after_new_year(expected[i].first)) << i;
    EXPECT_EQ(trades[i]["side"], expected[i].second) << i;
  }
  EXPECT_EQ(trades[1]["reason"], "|h=19|n=21|w=0.25（次日开盘成交）");
  EXPECT_EQ(trades[1]["targetWeight"], 0.0);
  EXPECT_EQ(trades[1]["stopLoss"], 9.2046);
  EXPECT_EQ(result["runId"].get<std::string>().rfind("bt_", 0), 0u);
}

TEST_F(PluginBacktest, ScriptFailuresEndTheRunAndStoreNothing) {
  store("600000", flat_bars(40));
  const std::string id = save_plugin(Json::object(), Json::object(),
                                     "def on_bar(context, data):\n    return 1 / 0\n");
  try {
    service_.run_stock_backtest(id, "600000", Json::object());
    FAIL() << "the run should fail";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "专业Python策略运行错误：第 2 行 ZeroDivisionError: division by zero");
  }
  auto count = quant::db::Connection::open(service_.db_path())
                   .prepare("SELECT COUNT(*) FROM backtest_runs");
  count.step();
  EXPECT_EQ(count.integer(0), 0);
}

TEST_F(PluginBacktest, MarketBuysRankedByConfidenceWithTheWeightCap) {
  for (const std::string code : {"600001", "600002", "600003"}) store(code, flat_bars(40));
  const std::string day = day_after_new_year(5);
  const Json plan = {
      {"600001 " + day, {{"action", "buy"}, {"confidence", 60}, {"target_weight", 0.5}}},
      {"600002 " + day, {{"action", "buy"}, {"confidence", 80}, {"target_weight", 0.5}}},
      {"600003 " + day, {{"action", "buy"}, {"confidence", 0.8}, {"target_weight", 0.1}}}};
  const std::string id = save_plugin({{"plan", plan}});
  const Json result = service_.run_market_backtest(
      id, {{"maxPositions", 2}, {"positionRatio", 0.2}, {"persist", false}});
  ASSERT_EQ(result["ok"], true) << result;
  EXPECT_EQ(result["strategyMode"], "python_plugin");
  const Json& trades = result["trades"];
  ASSERT_EQ(trades.size(), 2u) << trades;
  // Equal confidence: answer order. 0.5 is capped at 0.2 of the equity; 0.1 stays.
  EXPECT_EQ(trades[0]["code"], "600002");
  EXPECT_EQ(trades[0]["quantity"], 1900);
  EXPECT_EQ(trades[1]["code"], "600003");
  EXPECT_EQ(trades[1]["quantity"], 900);
  EXPECT_EQ(trades[0]["date"], day_after_new_year(6));
  EXPECT_FALSE(trades[0].contains("targetWeight"));
  const Json& position = result["positions"][0];
  EXPECT_EQ(position["stopLoss"], 9.2046);
  EXPECT_EQ(position["takeProfit"], 0.0);
  const std::vector<std::string> keys = {"code", "name", "quantity", "cost", "entryPrice",
                                         "highest", "stopLoss", "takeProfit"};
  std::vector<std::string> found;
  for (auto it = position.begin(); it != position.end(); ++it) found.push_back(it.key());
  EXPECT_EQ(found, keys);
}

TEST_F(PluginBacktest, MarketLateStockCooldownAndHoldingBars) {
  store("600001", flat_bars(60));
  store("600002", flat_bars(40), 10);  // its first bar is calendar position 10
  const Json plan = {{"600002 " + day_after_new_year(20), kSell},
                     {"600001 " + day_after_new_year(39), kSell}};
  const std::string id =
      save_plugin({{"cooldownDays", 2}, {"plan", plan}, {"default", {{"action", "buy"}}}});
  const Json result = service_.run_market_backtest(id, {{"persist", false}});
  ASSERT_EQ(result["ok"], true) << result;
  std::vector<std::string> seen;
  for (const Json& trade : result["trades"]) {
    seen.push_back(trade["code"].get<std::string>() + " " + trade["side"].get<std::string>() +
                   " " + trade["date"].get<std::string>() + " " +
                   trade["reason"].get<std::string>());
  }
  const std::vector<std::string> expected = {
      "600001 buy " + day_after_new_year(1) + " |h=None|n=1|w=0.2（次日开盘成交）",
      // Asked first on its second bar.
      "600002 buy " + day_after_new_year(11) + " |h=None|n=1|w=0.2（次日开盘成交）",
      // Holding bars in its own bars: signal bar 10 (date 20) minus entry bar 1.
      "600002 sell " + day_after_new_year(21) + " out|h=9|n=11|w=0.2（次日开盘成交）",
      // Sold at calendar position 21, cooldown 2: bought again at 24.
      "600002 buy " + day_after_new_year(24) + " |h=None|n=14|w=0.2（次日开盘成交）",
      "600001 sell " + day_after_new_year(40) + " out|h=38|n=40|w=0.2（次日开盘成交）",
      "600001 buy " + day_after_new_year(43) + " |h=None|n=43|w=0.2（次日开盘成交）",
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(PluginBacktest, AShareRulesCutBuysAndRetryTheSaleAfterALimitDownOpen) {
  // Bar 20 opens at its down-limit (9.00 after 10.00); the script says sell on signal bars 19 and
  // 20 and buy on every other one. Volume is 1000 a bar, so no order takes more than 1000 shares.
  std::vector<Ohlc> bars = flat_bars(40);
  for (std::size_t i = 20; i < bars.size(); ++i) bars[i] = {9.0, 9.0, 9.0, 9.0};
  store("600000", bars);
  const std::string id = save_plugin(
      {{"default", kBuy},
       {"plan", {{day_after_new_year(19), kSell}, {day_after_new_year(20), kSell}}}});
  const Json options = {{"persist", false}, {"executionRules", "a-share"}, {"maxVolumeShare", 1}};
  const Json stock = service_.run_stock_backtest(id, "600000", options);
  Json market_options = options;
  market_options["codes"] = {"600000"};
  market_options["maxPositions"] = 1;
  const Json market = service_.run_market_backtest(id, market_options);
  for (const Json& result : {stock, market}) {
    ASSERT_EQ(result["ok"], true) << result;
    const Json& trades = result["trades"];
    ASSERT_EQ(trades.size(), 3u) << trades;
    EXPECT_EQ(trades[0]["quantity"], 1000);
    EXPECT_EQ(trades[1]["date"], day_after_new_year(21));
    EXPECT_EQ(trades[1]["quantity"], 1000);
    EXPECT_EQ(trades[2]["date"], day_after_new_year(22));
    const Json& skipped = result["skippedFills"];
    EXPECT_EQ(dump_json(skipped["counts"]),
              R"({"limitUp":0,"limitDown":1,"suspended":0,"volumeCap":2})");
    ASSERT_EQ(skipped["items"].size(), 3u);
    EXPECT_EQ(skipped["items"][0]["filledShares"], 1000);
    EXPECT_EQ(skipped["items"][1]["date"], day_after_new_year(20));
    EXPECT_EQ(skipped["items"][1]["reason"], "limit-down");
  }
}

}  // namespace
}  // namespace quorvane::plugin::testing
