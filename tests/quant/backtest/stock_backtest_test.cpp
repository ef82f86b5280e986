#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "backtest_fixture.h"
#include "common/error.h"
#include "common/json.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::quant::backtest {
namespace {

using testing::BacktestDatabase;
using testing::flat_bars;
using testing::Ohlc;

const Json kCloseAbove11 = {{"all", {{{"gt", {"close", 11}}}}}};
const Json kCloseBelow105 = {{"any", {{{"lt", {"close", 10.5}}}}}};
const Json kNoTrailingStop = {{"positionRatio", 0.5}, {"stopLossPct", 0}};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Two entries and one exit: the first buy is sold, the second stays open at the end.
std::vector<Ohlc> round_trip_bars() {
  std::vector<Ohlc> bars(10, Ohlc{10.0, 10.1, 9.9, 10.0});
  bars.push_back({10.1, 11.3, 10.0, 11.2});  // entry signal
  bars.push_back({11.3, 11.6, 11.1, 11.5});  // bought at this open
  for (int i = 12; i < 20; ++i) bars.push_back({11.6, 12.0, 11.5, 11.8});
  bars.push_back({11.0, 11.1, 10.3, 10.4});  // exit signal
  bars.push_back({10.5, 10.6, 10.1, 10.2});  // sold at this open
  for (int i = 22; i < 24; ++i) bars.push_back({10.6, 10.9, 10.5, 10.8});
  bars.push_back({10.9, 11.5, 10.8, 11.4});  // entry signal
  bars.push_back({11.5, 11.9, 11.4, 11.7});  // bought again
  for (int i = 26; i < 31; ++i) bars.push_back({11.8, 12.1, 11.7, 11.9});
  bars.push_back({12.0, 12.4, 11.9, 12.3});
  return bars;
}

class StockBacktest : public BacktestDatabase {};

TEST_F(StockBacktest, WholeDocumentOfASmallRun) {
  store_bars("600519", "贵州茅台", round_trip_bars());
  const std::string id = save_rule_strategy(kCloseAbove11, kCloseBelow105, kNoTrailingStop, "整段回测");
  Json result = run_stock_backtest(context_, id, "SH600519", Json{{"persist", false}});
  ASSERT_EQ(result["strategyId"], id);
  result["strategyId"] = "STRATEGY";
  result["strategyVersionId"] = "VERSION";
  // Expected figures computed independently from the written rules.
  const auto expected =
      std::filesystem::path(QUORVANE_TEST_SOURCES) / "quant/backtest/stock_backtest_expected.json";
  EXPECT_EQ(dump_json(result), read_text(expected));
  EXPECT_EQ(stored_run_count(), 0);
}

TEST_F(StockBacktest, FillsAtTheNextOpenAndNeverOnTheFirstOrAfterTheLastBar) {
  // Closes of 11.0 hold neither rule.
  std::vector<Ohlc> bars = flat_bars(std::vector<double>(30, 11.0));
  bars[0] = {12.0, 12.0, 12.0, 12.0};   // signal on the first bar: fills at bar 1
  bars[29] = {12.0, 12.0, 12.0, 12.0};  // signal on the last bar: no next open
  store_bars("600000", "", bars);
  const std::string id = save_rule_strategy(kCloseAbove11, kCloseBelow105, kNoTrailingStop);
  const Json result = run_stock_backtest(context_, id, "600000", Json{{"persist", false}});
  ASSERT_EQ(result["tradeCount"], 1);
  const Json& buy = result["trades"][0];
  EXPECT_EQ(buy["date"], "2024-01-02");
  EXPECT_EQ(buy["price"], 11.0055);  // open 11.0 plus 5 bp
  EXPECT_EQ(buy["quantity"], 4500);
  EXPECT_EQ(result["positionQuantity"], 4500);
  EXPECT_EQ(result["positionMarketValue"], 54000.0);
  EXPECT_EQ(result["equityCurve"][0]["position"], 0);
  EXPECT_EQ(result["name"], "600000");  // empty stock name
}

TEST_F(StockBacktest, NeverExitsAndReentersOnOneBar) {
  // Entry and exit hold on every bar: sales and buys alternate day by day.
  store_bars("600000", "浦发银行", flat_bars(std::vector<double>(30, 10.0)));
  const Json always = {{"all", {{{"gt", {"close", 5}}}}}};
  const std::string id = save_rule_strategy(always, always, kNoTrailingStop);
  const Json result = run_stock_backtest(context_, id, "600000", Json{{"persist", false}});
  std::set<std::string> dates;
  for (const Json& trade : result["trades"]) {
    EXPECT_TRUE(dates.insert(trade["date"].get<std::string>()).second) << trade.dump();
  }
  EXPECT_EQ(result["tradeCount"], 29);  // bars 1..29, alternating buy and sell
  EXPECT_EQ(result["closedTradeCount"], 14);
  EXPECT_EQ(result["winRatePct"], 0.0);  // each round trip loses its fees
  EXPECT_EQ(result["trades"][1]["reason"], "策略离场（次日开盘成交）");
}

TEST_F(StockBacktest, LotAndCashChecksSkipTheBuy) {
  store_bars("600000", "", flat_bars(std::vector<double>(30, 12.0)));
  const std::string id = save_rule_strategy(kCloseAbove11, kCloseBelow105,
                                            {{"positionRatio", 1.0}, {"stopLossPct", 0}});
  struct Case {
    double cash;
    long long trades;
  };
  const Case cases[] = {
      {1200.0, 0},  // budget buys fewer than 100 shares
      {1205.0, 0},  // 100 shares (1200.60) but amount plus fee (5.01) exceeds the cash
      {1206.0, 1},
  };
  for (const Case& c : cases) {
    const Json result =
        run_stock_backtest(context_, id, "600000", Json{{"persist", false}, {"initialCash", c.cash}});
    EXPECT_EQ(result["tradeCount"], c.trades) << c.cash;
  }
  const Json tiny = run_stock_backtest(context_, id, "600000", Json{{"persist", false}, {"initialCash", -5}});
  EXPECT_EQ(tiny["initialCash"], 1.0);
}

TEST_F(StockBacktest, TrailingStopExitsFromTheHighestSinceEntry) {
  std::vector<Ohlc> bars = flat_bars(std::vector<double>(30, 11.0));
  bars[0] = {12.0, 12.0, 12.0, 12.0};
  bars[5] = {11.0, 13.0, 11.0, 12.5};  // the high while held sets the peak; 3.8 % below it
  bars[6] = {11.0, 11.0, 11.0, 11.9};  // 1 - 11.9 / 13 = 8.5 % >= 8 %
  store_bars("600000", "", bars);
  const std::string id =
      save_rule_strategy(kCloseAbove11, kCloseBelow105, {{"stopLossPct", 0.08}});
  const Json result = run_stock_backtest(context_, id, "600000", Json{{"persist", false}});
  ASSERT_EQ(result["tradeCount"], 2);
  EXPECT_EQ(result["trades"][1]["date"], "2024-01-08");
  EXPECT_EQ(result["trades"][1]["reason"], "回撤止损（次日开盘成交）");
}

TEST_F(StockBacktest, StoresTheRunUnlessPersistIsFalse) {
  store_bars("600000", "", round_trip_bars());
  const std::string id = save_rule_strategy(kCloseAbove11, kCloseBelow105, kNoTrailingStop);
  const Json stored = run_stock_backtest(context_, id, "600000", Json::object());
  ASSERT_EQ(stored["runId"].get<std::string>().rfind("bt_", 0), 0u);
  EXPECT_FALSE(stored.contains("persisted"));
  run_stock_backtest(context_, id, "600000", Json{{"persist", 0}});
  run_stock_backtest(context_, id, "600000", Json{{"persist", "false"}});
  EXPECT_EQ(stored_run_count(), 3);

  auto connection = db::Connection::open(context_.db_path);
  auto row = connection.prepare(
      "SELECT strategy_version_id, dataset_version, code, start_date, end_date, initial_cash, "
      "result_json FROM backtest_runs WHERE id = ?");
  row.bind(1, stored["runId"].get<std::string>());
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), stored["strategyVersionId"]);
  EXPECT_EQ(row.text(1), "local-sqlite-empty");
  EXPECT_EQ(row.text(2), "600000");
  EXPECT_EQ(row.text(3), "2024-01-01");
  EXPECT_EQ(row.text(4), "2024-02-01");
  EXPECT_EQ(row.real(5), 100000.0);
  Json without_run_id = stored;
  without_run_id.erase("runId");
  EXPECT_EQ(row.text(6), dump_json(without_run_id));
}

TEST_F(StockBacktest, DateRangeAndTooFewBars) {
  store_bars("600000", "", round_trip_bars());
  const std::string id = save_rule_strategy(kCloseAbove11, kCloseBelow105, kNoTrailingStop);
  const Json few = run_stock_backtest(context_, id, "600000",
                                      Json{{"start_date", "20240105"}, {"endDate", "2024-02-01"}});
  EXPECT_EQ(dump_json(few), R"({"ok":false,"error":"本地K线不足，至少需要30根日K线","bars":28})");
  EXPECT_EQ(stored_run_count(), 0);
}

TEST_F(StockBacktest, FailuresPropagate) {
  store_bars("600000", "", round_trip_bars());
  const std::string id = save_rule_strategy(kCloseAbove11, kCloseBelow105, kNoTrailingStop);
  EXPECT_THROW(
      {
        try {
          run_stock_backtest(context_, id, "60000", Json::object());
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "股票代码格式不正确，请输入6位A股代码");
          throw;
        }
      },
      Error);
  EXPECT_THROW(run_stock_backtest(context_, "stg_missing", "600000", Json::object()), Error);
}

}  // namespace
}  // namespace quorvane::quant::backtest

namespace quorvane::quant::backtest {
namespace {

// A rule reading ma5 and volume_ma20 forms only those two up front and answers as when every
// field is formed.
TEST_F(StockBacktest, PlanFieldsAloneGiveTheSameDocument) {
  std::vector<double> closes;
  for (int i = 0; i < 120; ++i) closes.push_back(10.0 + (i % 13) * 0.4 - (i % 7) * 0.3);
  store_bars("600519", "贵州茅台", flat_bars(closes));
  const Json entry = {{"all", {{{"gt", {"close", "ma5"}}}, {{"gt", {"volume_ma20", 0}}}}}};
  const Json exit = {{"any", {{{"lt", {"close", "ma5"}}}}}};
  const std::string id = save_rule_strategy(entry, exit, kNoTrailingStop);
  const strategy::StrategyRecord strategy = strategy_record(id);
  const auto connection = db::Connection::open(context_.db_path);
  const RunContext context{connection};
  StockBacktestOptions options;
  options.persist = false;

  const StockData lean = load_stock_data(connection, "600519", options,
                                         strategy::fields_read(strategy.dsl));
  strategy::BarFieldSet expected;
  for (std::size_t f = 0; f <= static_cast<std::size_t>(strategy::BarField::turnover); ++f) {
    expected.set(f);
  }
  expected.set(static_cast<std::size_t>(strategy::BarField::ma5));
  expected.set(static_cast<std::size_t>(strategy::BarField::volume_ma20));
  EXPECT_EQ(lean.bars.formed(), expected);

  const Json lean_document = run_stock_backtest_on(context, strategy, lean, options).document;
  EXPECT_EQ(lean.bars.formed(), expected);  // the run read nothing else
  const StockData full = load_stock_data(connection, "600519", options);
  EXPECT_EQ(dump_json(lean_document),
            dump_json(run_stock_backtest_on(context, strategy, full, options).document));
  EXPECT_GT(lean_document["tradeCount"].get<long long>(), 0);
}

}  // namespace
}  // namespace quorvane::quant::backtest
