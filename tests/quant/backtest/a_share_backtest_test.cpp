// Backtests under the A-share execution rules through the quant service on a real database: a
// sale stopped at the limit-down open and filled on the next bar, the dated stamp tax, the option
// against the strategy's own choice, and a run on the synthetic market.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backtest_fixture.h"
#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/stock_summary_table.h"
#include "quant/warehouse/bar_store.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace quorvane::quant::backtest {
namespace {

using testing::BacktestDatabase;

// Entry above 11, exit below 10.5; closes of 11.0 hold neither.
const Json kEntry = {{"all", {{{"gt", {"close", 11}}}}}};
const Json kExit = {{"any", {{{"lt", {"close", 10.5}}}}}};
const Json kAShare = {{"executionRules", "a-share"}};

// Calendar day `offset` after `first`, as YYYY-MM-DD.
std::string day_after(const char* first, int offset) {
  using namespace std::chrono;
  const sys_days start = sys_days(year_month_day(
      year(std::atoi(first)), month(static_cast<unsigned>(std::atoi(first + 5))),
      day(static_cast<unsigned>(std::atoi(first + 8)))));
  return bench::detail::iso(start + days(offset));
}

class AShareBacktest : public BacktestDatabase {
 protected:
  // 40 flat bars at 11.0 from `first`, volume 1e6, with {index, open = close} and
  // {index, volume} replaced.
  void store_prices(const std::string& code, const std::string& name, const char* first,
                    std::initializer_list<std::pair<int, double>> prices,
                    std::initializer_list<std::pair<int, double>> volumes = {}) {
    std::vector<warehouse::DailyBar> rows(40);
    for (int i = 0; i < 40; ++i) {
      rows[i].date = day_after(first, i);
      rows[i].open = rows[i].high = rows[i].low = rows[i].close = 11.0;
      rows[i].volume = 1e6;
    }
    for (const auto& [index, price] : prices) {
      rows[index].open = rows[index].high = rows[index].low = rows[index].close = price;
    }
    for (const auto& [index, volume] : volumes) rows[index].volume = volume;
    const auto connection = db::Connection::open(context_.db_path);
    warehouse::BarWriter writer(connection, rows.size(), "test", "qfq", "2024-06-01T10:00:00");
    writer.insert(code, name, rows);
    writer.finish();
    db::StockSummaryRefresh(connection).refresh(code);
  }

  // A small synthetic market and a trend strategy on it; returns the strategy's id.
  std::string store_synthetic_market_and_trend_strategy() {
    bench::SyntheticMarketOptions market;
    market.stocks = 24;
    market.trading_days = 700;
    bench::store_market(context_.db_path, bench::generate_market(market));
    return save_rule_strategy({{"all", {{{"cross_up", {"ma5", "ma20"}}}}}},
                              {{"any", {{{"lt", {"close", "ma20"}}}}}}, Json::object());
  }

  Json run_stock(const std::string& id, const std::string& code, Json options) {
    options["persist"] = false;
    return run_stock_backtest(context_, id, code, options);
  }
};

TEST_F(AShareBacktest, LimitDownOpenKeepsThePositionAndTheExitIsRetried) {
  // Entry signal on bar 10, so the buy fills on bar 11; exit signal on bar 20 (close 10.0); bar
  // 21 opens at its down-limit 9.00, so the sale fills on bar 22.
  store_prices("600000", "浦发银行", "2024-03-01", {{10, 12.0}, {20, 10.0}, {21, 9.0}, {22, 9.1}});
  const std::string id = save_rule_strategy(kEntry, kExit, {{"stopLossPct", 0}});

  const Json simple = run_stock(id, "600000", Json::object());
  ASSERT_EQ(simple["tradeCount"], 2);
  EXPECT_EQ(simple["trades"][1]["date"], day_after("2024-03-01", 21));
  EXPECT_FALSE(simple.contains("skippedFills"));

  const Json rules = run_stock(id, "600000", kAShare);
  ASSERT_EQ(rules["tradeCount"], 2) << rules["trades"];
  const Json& sale = rules["trades"][1];
  EXPECT_EQ(sale["date"], day_after("2024-03-01", 22));
  EXPECT_EQ(sale["quantity"], rules["trades"][0]["quantity"]);
  EXPECT_EQ(rules["equityCurve"][21]["position"], sale["quantity"]);
  EXPECT_EQ(dump_json(rules["skippedFills"]),
            R"({"counts":{"limitUp":0,"limitDown":1,"suspended":0,"volumeCap":0},"items":[)"
            R"({"date":")" + day_after("2024-03-01", 21) +
                R"(","code":"600000","side":"sell","reason":"limit-down",)"
                R"("requestedShares":2200,"filledShares":0}]})");
}

TEST_F(AShareBacktest, VolumeCapSellsPartOfThePositionAndTheRestLater) {
  // The exit holds on bars 20 and 21; bar 21 trades 4000 shares, so a quarter is 1000.
  store_prices("600000", "浦发银行", "2024-03-01", {{10, 12.0}, {20, 10.0}, {21, 10.0}},
               {{21, 4000}});
  const std::string id = save_rule_strategy(kEntry, kExit, {{"stopLossPct", 0}});
  const Json result = run_stock(id, "600000", kAShare);
  ASSERT_EQ(result["tradeCount"], 3) << result["trades"];
  const Json& buy = result["trades"][0];
  const Json& first = result["trades"][1];
  const Json& rest = result["trades"][2];
  EXPECT_EQ(buy["quantity"], 2200);
  EXPECT_EQ(first["date"], day_after("2024-03-01", 21));
  EXPECT_EQ(first["quantity"], 1000);
  EXPECT_EQ(rest["date"], day_after("2024-03-01", 22));
  EXPECT_EQ(rest["quantity"], 1200);
  EXPECT_EQ(result["equityCurve"][21]["position"], 1200);
  EXPECT_EQ(result["closedTradeCount"], 2);
  EXPECT_EQ(result["positionQuantity"], 0);
  // The two sales share the position's cost by their shares.
  const auto number = [](const Json& value) { return value.get<double>(); };
  const double cost = number(buy["amount"]) + number(buy["fee"]);
  EXPECT_NEAR(number(first["pnl"]),
              number(first["amount"]) - number(first["fee"]) - cost * 1000 / 2200, 0.011);
  EXPECT_NEAR(number(first["pnl"]) + number(rest["pnl"]),
              number(first["amount"]) - number(first["fee"]) + number(rest["amount"]) -
                  number(rest["fee"]) - cost,
              0.021);
  EXPECT_EQ(dump_json(result["skippedFills"]["items"]),
            R"([{"date":")" + day_after("2024-03-01", 21) +
                R"(","code":"600000","side":"sell","reason":"volume-cap",)"
                R"("requestedShares":2200,"filledShares":1000}])");
}

TEST_F(AShareBacktest, StampTaxOfASaleFollowsItsDate) {
  // Entry signal on bar 10, exit signal on bar 20: the sale fills on bar 21, which is 2023-08-25
  // for one stock and 2023-08-28 for the other.
  store_prices("600001", "甲", "2023-08-04", {{10, 12.0}, {20, 10.0}});
  store_prices("600002", "乙", "2023-08-07", {{10, 12.0}, {20, 10.0}});
  const std::string id = save_rule_strategy(kEntry, kExit, {{"stopLossPct", 0}});
  const std::string own_rate =
      save_rule_strategy(kEntry, kExit, {{"stopLossPct", 0}, {"stampTaxRate", 0.002}});
  struct Case {
    std::string strategy;
    const char* code;
    Json options;
    const char* date;
    double stamp_rate;
  };
  const Case cases[] = {
      {id, "600001", kAShare, "2023-08-25", 0.001},
      {id, "600002", kAShare, "2023-08-28", 0.0005},
      {id, "600002", Json::object(), "2023-08-28", 0.001},
      {own_rate, "600002", kAShare, "2023-08-28", 0.002},
  };
  for (const Case& c : cases) {
    const Json result = run_stock(c.strategy, c.code, c.options);
    ASSERT_EQ(result["tradeCount"], 2) << c.code;
    const Json& sale = result["trades"][1];
    EXPECT_EQ(sale["date"], c.date);
    const double amount = 11.0 * 0.9995 * sale["quantity"].get<double>();
    const double fee = std::max(5.0, amount * 0.0003) + amount * 1e-5 + amount * c.stamp_rate;
    EXPECT_NEAR(sale["fee"].get<double>(), fee, 0.006) << c.code << " " << c.options;
  }
}

TEST_F(AShareBacktest, TheOptionWinsOverTheStrategysChoice) {
  // Bar 11 opens at the up-limit: the buy does not fill under the rules.
  store_prices("600000", "浦发银行", "2024-03-01", {{10, 12.0}, {11, 13.2}});
  const std::string own = save_rule_strategy(kEntry, kExit, {{"executionRules", "a-share"}});
  EXPECT_EQ(strategy_record(own).dsl["risk"]["executionRules"], "a-share");

  const Json by_block = run_stock(own, "600000", Json::object());
  EXPECT_EQ(by_block["skippedFills"]["counts"]["limitUp"], 1);
  EXPECT_EQ(by_block["trades"][0]["date"], day_after("2024-03-01", 12));

  const Json overridden = run_stock(own, "600000", {{"executionRules", "simple"}});
  EXPECT_FALSE(overridden.contains("skippedFills"));
  EXPECT_EQ(overridden["trades"][0]["date"], day_after("2024-03-01", 11));
}

TEST_F(AShareBacktest, MarketRunOnTheSyntheticMarketSkipsFillsAndEarnsLess) {
  const std::string seed = store_synthetic_market_and_trend_strategy();
  // Cash large enough that orders reach a share of the day's volume.
  const Json off = run_market_backtest(context_, seed, {{"persist", false}, {"initialCash", 1e9}});
  const Json on = run_market_backtest(
      context_, seed, {{"persist", false}, {"initialCash", 1e9}, {"executionRules", "a-share"}});
  ASSERT_EQ(on["ok"], true) << on;
  EXPECT_FALSE(off.contains("skippedFills"));
  const Json& counts = on["skippedFills"]["counts"];
  EXPECT_GT(counts["volumeCap"].get<long long>(), 0) << counts;
  EXPECT_LT(on["totalReturnPct"].get<double>(), off["totalReturnPct"].get<double>());
  const Json& items = on["skippedFills"]["items"];
  ASSERT_FALSE(items.empty());
  for (std::size_t k = 1; k < items.size(); ++k) {
    EXPECT_LE(items[k - 1]["date"].get<std::string>(), items[k]["date"].get<std::string>());
  }
}

TEST_F(AShareBacktest, ResearchRunsPassTheRulesToEveryBacktest) {
  const std::string id = store_synthetic_market_and_trend_strategy();
  const Json simple = {{"initialCash", 1e9}, {"maxTrials", 3}};
  Json rules = simple;
  rules["executionRules"] = "a-share";

  const Json validation = validate_strategy(context_, id, rules);
  ASSERT_EQ(validation["ok"], true) << validation;
  EXPECT_TRUE(validation["trainResult"].contains("skippedFills"));
  EXPECT_TRUE(validation["testResult"].contains("skippedFills"));
  EXPECT_FALSE(validate_strategy(context_, id, simple)["trainResult"].contains("skippedFills"));
  Json one_stock = rules;
  one_stock["scope"] = "stock";
  one_stock["code"] = "600000";
  EXPECT_TRUE(validate_strategy(context_, id, one_stock)["testResult"].contains("skippedFills"));

  const Json with_rules = optimize_strategy_parameters(context_, id, rules);
  const Json without = optimize_strategy_parameters(context_, id, simple);
  ASSERT_EQ(with_rules["ok"], true) << with_rules;
  ASSERT_EQ(with_rules["trials"].size(), without["trials"].size());
  std::map<long long, Json> simple_returns;
  for (const Json& trial : without["trials"]) {
    simple_returns[trial["trial"].get<long long>()] = trial["totalReturnPct"];
  }
  for (const Json& trial : with_rules["trials"]) {
    EXPECT_NE(trial["totalReturnPct"], simple_returns[trial["trial"].get<long long>()]) << trial;
  }
  EXPECT_TRUE(with_rules["validation"]["trainResult"].contains("skippedFills"));
}

}  // namespace
}  // namespace quorvane::quant::backtest
