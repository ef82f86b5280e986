#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backtest_fixture.h"
#include "common/error.h"
#include "common/json.h"
#include "quant/backtest/market_backtest.h"

namespace quorvane::quant::backtest {
namespace {

using testing::BacktestDatabase;
using testing::flat_bars;
using testing::Ohlc;

// Entry above 11, exit below 10.5; closes of 11.0 hold neither.
const Json kEntry = {{"all", {{{"gt", {"close", 11}}}}}};
const Json kExit = {{"any", {{{"lt", {"close", 10.5}}}}}};

// 30 bars at 11.0 with the given closes replaced (open, high and low follow the close).
std::vector<Ohlc> bars_with(std::initializer_list<std::pair<int, double>> closes) {
  std::vector<Ohlc> bars = flat_bars(std::vector<double>(30, 11.0));
  for (const auto& [index, close] : closes) bars[index] = {close, close, close, close};
  return bars;
}

Json persist_off(Json options) {
  options["persist"] = false;
  return options;
}

class MarketBacktest : public BacktestDatabase {
 protected:
  std::string strategy_id_;
  void SetUp() override {
    BacktestDatabase::SetUp();
    strategy_id_ = save_rule_strategy(kEntry, kExit, {{"stopLossPct", 0}, {"maxPositions", 5}});
  }
  Json run(const Json& options) {
    return run_market_backtest(context_, strategy_id_, persist_off(options));
  }
};

TEST_F(MarketBacktest, TiesKeepUniverseOrderAndLaterBuysSpendLess) {
  store_bars("600001", "甲", bars_with({{0, 12.0}}));
  store_bars("600003", "丙", bars_with({{0, 12.0}}));
  const Json result = run(Json{{"codes", {"600003", "sh600001", "600003", " "}}});
  ASSERT_EQ(result["tradeCount"], 2);
  const Json& first = result["trades"][0];
  const Json& second = result["trades"][1];
  EXPECT_EQ(first["code"], "600003");
  EXPECT_EQ(first["name"], "丙");
  EXPECT_EQ(first["reason"], "组合入场（次日开盘成交）");
  EXPECT_EQ(first["quantity"], 1800);   // 20 % of 100000 at 11.0055
  EXPECT_EQ(second["code"], "600001");
  EXPECT_EQ(second["quantity"], 1400);  // 20 % of the cash left after the first buy
  EXPECT_EQ(result["symbolCount"], 2);
  EXPECT_EQ(result["tradedSymbolCount"], 2);
  EXPECT_EQ(dump_json(result["positions"][0]),
            R"({"code":"600001","name":"甲","quantity":1400,"cost":15412.8541,)"
            R"("entryPrice":11.0055,"highest":11.0055})");
  EXPECT_EQ(result["equityCurve"][1]["positions"], 2);
}

TEST_F(MarketBacktest, DefaultUniverseIsNewestImportThenCode) {
  store_bars("600003", "", bars_with({{0, 12.0}}), 0, "2024-06-01T09:00:00");
  store_bars("600002", "", bars_with({{0, 12.0}}), 0, "2024-06-01T10:00:00");
  store_bars("600001", "", bars_with({{0, 12.0}}), 0, "2024-06-01T10:00:00");
  const Json result = run(Json{{"maxPositions", 2}});
  ASSERT_EQ(result["tradeCount"], 2);
  EXPECT_EQ(result["trades"][0]["code"], "600001");
  EXPECT_EQ(result["trades"][1]["code"], "600002");
  EXPECT_EQ(run(Json{{"maxSymbols", 1}})["symbolCount"], 1);
}

TEST_F(MarketBacktest, SameDaySaleFreesASlotOnlyForStocksVisitedAfterIt) {
  // One slot. 600001 is bought on day 1 and sold on day 3; 600002 and 600003 both signal on
  // day 2, but 600002 is visited before the sale frees the slot.
  store_bars("600001", "", bars_with({{0, 12.0}, {2, 10.0}}));
  store_bars("600002", "", bars_with({{2, 12.0}}));
  store_bars("600003", "", bars_with({{2, 12.0}}));
  const Json result = run(Json{{"codes", {"600002", "600001", "600003"}}, {"maxPositions", 1}});
  ASSERT_EQ(result["tradeCount"], 3);
  EXPECT_EQ(result["trades"][1]["code"], "600001");
  EXPECT_EQ(result["trades"][1]["side"], "sell");
  EXPECT_EQ(result["trades"][1]["reason"], "策略离场（次日开盘成交）");
  EXPECT_EQ(result["trades"][2]["code"], "600003");
  EXPECT_EQ(result["trades"][2]["date"], result["trades"][1]["date"]);
}

TEST_F(MarketBacktest, SoldStockIsNotBoughtAgainTheSameDay) {
  // Entry and exit both hold on every bar.
  const Json always = {{"all", {{{"gt", {"close", 5}}}}}};
  const std::string id = save_rule_strategy(always, always, {{"stopLossPct", 0}});
  store_bars("600001", "", bars_with({}));
  const Json result =
      run_market_backtest(context_, id, Json{{"persist", false}, {"maxPositions", 1}});
  EXPECT_EQ(result["tradeCount"], 29);
  for (std::size_t i = 1; i < result["trades"].size(); ++i) {
    EXPECT_NE(result["trades"][i]["date"], result["trades"][i - 1]["date"]);
  }
}

TEST_F(MarketBacktest, PositionLimitAndRatioAreClamped) {
  store_bars("600001", "", bars_with({{0, 12.0}}));
  store_bars("600002", "", bars_with({{0, 12.0}}));
  struct Case {
    Json options;
    long long buys;
    long long first_quantity;
  };
  const Case cases[] = {
      {Json::object(), 2, 1800},                               // risk block: 5 positions, 20 %
      {Json{{"maxPositions", 0}}, 1, 4500},                   // 1 position, ratio 1.0 -> 0.5
      {Json{{"maxPositions", 80}}, 2, 100},                   // 50 positions, ratio 2 %
      {Json{{"maxPositions", 2}, {"positionRatio", 0.9}}, 2, 4500},  // ratio 0.5
      {Json{{"positionRatio", "0.001"}}, 0, 0},               // ratio 1 %: under one lot
  };
  for (const Case& c : cases) {
    const Json result = run(c.options);
    EXPECT_EQ(result["tradeCount"], c.buys) << c.options.dump();
    if (c.buys > 0) {
      EXPECT_EQ(result["trades"][0]["quantity"], c.first_quantity) << c.options.dump();
    }
  }
}

TEST_F(MarketBacktest, SuspendedHoldingKeepsItsLastCloseAndUnionCalendar) {
  // 600002 starts two days later and has no bar on 2024-01-07 while it is held.
  const std::vector<Ohlc> late = bars_with({{0, 12.0}, {3, 11.5}});
  store_bars("600001", "", bars_with({}));
  store_bars("600002", "", {late.begin(), late.begin() + 4}, 2);
  store_bars("600002", "", {late.begin() + 4, late.end()}, 7);
  const Json result = run(Json::object());
  EXPECT_EQ(result["startDate"], "2024-01-01");
  EXPECT_EQ(result["endDate"], "2024-02-02");
  EXPECT_EQ(result["trades"][0]["date"], "2024-01-04");  // its own next bar
  const Json& curve = result["equityCurve"];
  // Day 6 (2024-01-07) has no 600002 bar: valued at its close of 11.5 on 2024-01-06.
  EXPECT_EQ(curve[6]["date"], "2024-01-07");
  EXPECT_EQ(curve[6]["equity"], curve[5]["equity"]);
  EXPECT_EQ(curve[6]["positions"], 1);
  EXPECT_EQ(result["benchmark"]["name"], "等权买入持有");
  EXPECT_EQ(result["benchmark"]["symbolCount"], 2);
}

TEST_F(MarketBacktest, StoresTheRunWithItsIdInside) {
  store_bars("600001", "", bars_with({{0, 12.0}}));
  const Json result = run_market_backtest(context_, strategy_id_, Json::object());
  const std::string run_id = result["runId"].get<std::string>();
  ASSERT_EQ(run_id.rfind("mbt_", 0), 0u);
  EXPECT_FALSE(result.contains("persisted"));
  auto connection = db::Connection::open(context_.db_path);
  auto row = connection.prepare("SELECT code, result_json FROM backtest_runs WHERE id = ?");
  row.bind(1, run_id);
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), "MARKET");
  EXPECT_EQ(row.text(1), dump_json(result));

  const Json unstored = run(Json::object());
  EXPECT_EQ(unstored["runId"], "");
  EXPECT_EQ(unstored["persisted"], false);
  EXPECT_EQ(stored_run_count(), 1);
}

TEST_F(MarketBacktest, FailureDocumentsAndErrors) {
  EXPECT_EQ(dump_json(run(Json::object())), R"({"ok":false,"error":"本地数据仓库没有可回测股票"})");
  store_bars("600001", "", flat_bars(std::vector<double>(29, 11.0)));
  EXPECT_EQ(dump_json(run(Json::object())),
            R"({"ok":false,"error":"可用K线不足，至少需要一个股票有30根日K线"})");
  EXPECT_THROW(run(Json{{"codes", {"600001", "hk00700"}}}), Error);
  EXPECT_EQ(stored_run_count(), 0);
}

// A stock whose row the column file cannot carry (a date out of form) is read from the
// database, whose read refuses it: the run fails whatever the threads, and without that stock
// it runs on the column file alone.
TEST_F(MarketBacktest, AStockLeftToTheDatabaseFailsTheRunOnAnyThreads) {
  store_bars("600001", "", bars_with({{5, 11.5}}));
  store_bars("600002", "", bars_with({{7, 11.5}}));
  db::Connection::open(context_.db_path)
      .exec("INSERT INTO daily_bars VALUES ('000009', '2024/01/05', 'x', 1, 1, 1, 1, 1, 1, 0, 0, "
            "'t', 'qfq', 'now')");
  for (const std::size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    context_.thread_count = threads;
    EXPECT_THROW(run(Json{{"codes", {"600001", "000009", "600002"}}}), Error);
    EXPECT_EQ(run(Json{{"codes", {"600001", "600002"}}})["symbolCount"], 2);
  }
}

}  // namespace
}  // namespace quorvane::quant::backtest
