#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quant/backtest/backtest_fixture.h"
#include "common/error.h"
#include "common/json.h"
#include "common/log.h"
#include "common/log_handlers.h"
#include "quant/research/optimization.h"
#include "quant/research/strategy_parameters.h"
#include "quant/research/walk_forward.h"
#include "quant/warehouse/bar_column_store.h"
#include "support/captured_log.h"

namespace quorvane::quant::research {
namespace {

using backtest::testing::BacktestDatabase;
using backtest::testing::flat_bars;
using backtest::testing::Ohlc;

strategy::StrategyRecord rule_record(const Json& entry) {
  strategy::StrategyRecord record;
  record.id = "stg_1";
  record.name = "n";
  record.version_id = "stgv_1";
  record.dsl = {{"schemaVersion", 1},
                {"entry", entry},
                {"exit", {{"any", {{{"lt", {"close", "ma20"}}}}}}},
                {"risk", Json::object()}};
  return record;
}

TEST(StrategyWithParameters, AppliesPathsAndRenormalises) {
  const strategy::StrategyRecord without_volume =
      rule_record({{"any", {{{"gt", {"close", "ma20"}}}}}});
  const strategy::StrategyRecord changed = strategy_with_parameters(
      without_volume, Json{{"entry.volume_ratio_20", 1.2}, {"risk.positionRatio", 2.0},
                           {"risk.unknown", 1}, {"parameters.x", 1}, {"y", 2}});
  // The any-group's own condition is kept beside the new one.
  EXPECT_EQ(dump_json(changed.dsl["entry"]),
            R"({"all":[{"any":[{"gt":["close","ma20"]}]},{"gt":["volume_ratio_20",1.2]}]})");
  EXPECT_EQ(changed.dsl["risk"]["positionRatio"], 1.0);
  EXPECT_FALSE(changed.dsl["risk"].contains("unknown"));
  EXPECT_FALSE(changed.dsl.contains("parameters"));
  EXPECT_EQ(changed.version_id, "stgv_1");
  EXPECT_EQ(without_volume.dsl["risk"], Json::object());  // the original is untouched

  const strategy::StrategyRecord with_volume = rule_record(
      {{"all", {{{"gt", {"close", "ma20"}}}, {{"gt", {"volume_ratio_20", 1.05}}}}}});
  const strategy::StrategyRecord replaced =
      strategy_with_parameters(with_volume, Json{{"entry.volume_ratio_20", 1.35}});
  EXPECT_EQ(dump_json(replaced.dsl["entry"]),
            R"({"all":[{"gt":["close","ma20"]},{"gt":["volume_ratio_20",1.35]}]})");

  const strategy::StrategyRecord all_group = rule_record({{"all", {{{"gt", {"close", "ma20"}}}}}});
  EXPECT_EQ(dump_json(strategy_with_parameters(all_group, Json{{"entry.volume_ratio_20", 1.05}})
                          .dsl["entry"]),
            R"({"all":[{"gt":["close","ma20"]},{"gt":["volume_ratio_20",1.05]}]})");

  EXPECT_THROW(strategy_with_parameters(with_volume, Json{{"entry.volume_ratio_20", "abc"}}),
               Error);
}

// A steady rise with a dip every 10 bars: the strategy below buys above ma5 and sells below it.
std::vector<Ohlc> rising_bars(int count) {
  std::vector<Ohlc> bars;
  for (int i = 0; i < count; ++i) {
    const double close = 10.0 + 0.05 * i - (i % 10 == 9 ? 0.6 : 0.0);
    bars.push_back({close - 0.02, close + 0.05, close - 0.05, close});
  }
  return bars;
}

class Research : public BacktestDatabase {
 protected:
  std::string strategy_id_;
  void SetUp() override {
    BacktestDatabase::SetUp();
    strategy_id_ = save_rule_strategy({{"all", {{{"gt", {"close", "ma5"}}}}}},
                                      {{"any", {{{"lt", {"close", "ma5"}}}}}},
                                      {{"stopLossPct", 0}});
  }
};

TEST_F(Research, OptimisationRanksTrialsAndValidatesTheBest) {
  store_bars("600001", "", rising_bars(100));
  const Json result = optimize_strategy_parameters(
      context_, strategy_id_,
      Json{{"scope", "stock"}, {"code", "600001"}, {"objective", "RETURN"},
           {"grid", {{"risk.positionRatio", {0.1, 0.5, 0.1}}}}});
  EXPECT_EQ(result["scope"], "stock");
  EXPECT_EQ(result["objective"], "return");
  EXPECT_EQ(dump_json(result["grid"]), R"({"risk.positionRatio":[0.1,0.5,0.1]})");
  ASSERT_EQ(result["trialCount"], 3);
  const Json& trials = result["trials"];
  EXPECT_GT(trials[0]["totalReturnPct"].get<double>(), 0.0);
  EXPECT_EQ(trials[0]["trial"], 2);  // the larger position earns more
  EXPECT_EQ(trials[1]["trial"], 1);  // equal scores keep trial order
  EXPECT_EQ(trials[2]["trial"], 3);
  EXPECT_EQ(trials[1]["score"], trials[2]["score"]);
  EXPECT_EQ(trials[2]["rank"], 3);
  EXPECT_EQ(result["best"], trials[0]);
  const Json& validation = result["validation"];
  EXPECT_EQ(validation["ok"], true);
  EXPECT_EQ(dump_json(validation["params"]), R"({"risk.positionRatio":0.5})");
  EXPECT_EQ(validation["trainEndDate"], "2024-03-10");  // 70 of 100 dates
  EXPECT_EQ(result["note"], kOptimizationNote);
  EXPECT_EQ(stored_run_count(), 0);

  // One thread gives the same document as two.
  backtest::testing::ResearchContext sequential = context_;
  sequential.thread_count = 1;
  context_.thread_count = 2;
  const Json again = optimize_strategy_parameters(
      sequential, strategy_id_,
      Json{{"scope", "stock"}, {"code", "600001"}, {"objective", "RETURN"},
           {"grid", {{"risk.positionRatio", {0.1, 0.5, 0.1}}}}});
  EXPECT_EQ(dump_json(again), dump_json(result));
}

// The column file's first stock (000001) fails its block check, so that its bars come from
// the database while the others come from the file.
void damage_first_stock_block(const std::filesystem::path& db_path) {
  warehouse::forget_bar_column_stores();
  std::fstream file(warehouse::bar_column_file_path(db_path),
                    std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(200);
  file.put('\x55');
}

// Market trials and both validation periods on stocks of different lengths, one short of the
// 30 bars a market run needs in the test period: the whole documents match whatever the threads,
// and whether a stock is read from the column file or from the database.
TEST_F(Research, MarketResearchIsTheSameOnOneAndOnSeveralThreads) {
  store_bars("600001", "", rising_bars(120));
  store_bars("600002", "", rising_bars(90));
  store_bars("000001", "", rising_bars(110));
  const Json optimisation = Json{{"grid", {{"risk.positionRatio", {0.1, 0.3, 0.5}},
                                           {"entry.volume_ratio_20", {0.5, 1.5}}}},
                                 {"maxTrials", 6}};
  const Json validation = Json{{"params", {{"risk.positionRatio", 0.3}}}};
  std::string optimised;
  std::string validated;
  std::vector<std::string> warnings;
  log::add_handler(std::make_unique<quorvane::testing::CapturedLog>(warnings));
  for (const bool damaged : {false, true}) {
    for (std::size_t threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, damaged " << damaged);
      if (damaged) damage_first_stock_block(context_.db_path);
      context_.thread_count = threads;
      const Json result = optimize_strategy_parameters(context_, strategy_id_, optimisation);
      if (damaged) damage_first_stock_block(context_.db_path);
      const Json checked = validate_strategy(context_, strategy_id_, validation);
      if (optimised.empty()) {
        EXPECT_EQ(result["trialCount"], 6);
        EXPECT_EQ(result["validation"]["ok"], true);
        EXPECT_EQ(result["validation"]["trainResult"]["symbolCount"], 3);
        EXPECT_EQ(checked["testResult"]["ok"], true);
        optimised = dump_json(result);
        validated = dump_json(checked);
      }
      EXPECT_EQ(dump_json(result), optimised);
      EXPECT_EQ(dump_json(checked), validated);
    }
  }
  log::remove_handlers();
  EXPECT_FALSE(warnings.empty()) << "the damaged block was read from the database";
}

TEST_F(Research, OptimisationTrialFailuresAndLimits) {
  const Json no_code = optimize_strategy_parameters(context_, strategy_id_, Json{{"scope", "stock"}});
  EXPECT_EQ(no_code["trialCount"], 0);
  EXPECT_EQ(no_code["errorCount"], 12);
  EXPECT_EQ(no_code["best"], nullptr);
  EXPECT_EQ(no_code["validation"], nullptr);
  EXPECT_EQ(no_code["errors"].size(), 12u);
  EXPECT_EQ(no_code["errors"][0]["error"], "股票代码格式不正确，请输入6位A股代码");

  // An empty warehouse: every market trial answers a failure document scored -9999.
  const Json grid = {{"a", {1, 2, 3, 4, 5, 6, 7}}, {"b", {1, 2, 3, 4, 5, 6, 7}}};
  const Json capped = optimize_strategy_parameters(context_, strategy_id_,
                                                   Json{{"grid", grid}, {"maxTrials", 100}});
  EXPECT_EQ(capped["trialCount"], 48);
  EXPECT_EQ(capped["trials"].size(), 30u);
  EXPECT_EQ(capped["best"]["score"], -9999.0);
  EXPECT_EQ(capped["best"]["startDate"], "");
  EXPECT_EQ(capped["validation"]["ok"], false);
  EXPECT_EQ(capped["validation"]["error"], "样本内/样本外验证至少需要约60个交易日");
  const Json single = optimize_strategy_parameters(context_, strategy_id_,
                                                   Json{{"grid", Json::object()}, {"maxTrials", 0}});
  EXPECT_EQ(single["trialCount"], 1);
  EXPECT_EQ(single["best"]["params"], Json::object());

  EXPECT_THROW(optimize_strategy_parameters(
                   context_, strategy_id_, Json{{"grid", {{"entry.volume_ratio_20", {"abc"}}}}}),
               Error);
}

TEST_F(Research, ValidationLabelsAShortTestPeriodUnknown) {
  store_bars("600001", "", rising_bars(100));
  store_bars("600002", "", rising_bars(95));  // 25 of the 30 test dates
  const Json result = validate_strategy(context_, strategy_id_,
                                        Json{{"scope", "stock"}, {"symbol", "600002"}});
  EXPECT_EQ(result["scope"], "stock");
  EXPECT_EQ(result["params"], Json::object());
  EXPECT_EQ(result["trainStartDate"], "2024-01-01");
  EXPECT_EQ(result["testStartDate"], "2024-03-11");
  EXPECT_EQ(result["testEndDate"], "2024-04-09");
  EXPECT_EQ(result["trainResult"]["ok"], true);
  EXPECT_EQ(dump_json(result["testResult"]),
            R"({"ok":false,"error":"本地K线不足，至少需要30根日K线","bars":25})");
  EXPECT_EQ(result["returnDecayPct"],
            -result["trainResult"]["totalReturnPct"].get<double>());
  EXPECT_EQ(result["overfitRisk"]["level"], "unknown");

  const Json market = validate_strategy(context_, strategy_id_, Json{{"trainRatio", 0.5}});
  EXPECT_EQ(market["scope"], "market");
  EXPECT_EQ(market["trainResult"]["symbolCount"], 2);
  EXPECT_EQ(market["testResult"]["startDate"], "2024-02-20");

  EXPECT_THROW(validate_strategy(context_, strategy_id_, Json{{"scope", "stock"}}), Error);
  EXPECT_THROW(validate_strategy(context_, strategy_id_, Json{{"startDate", "2024-03-01"}}), Error);
}

TEST_F(Research, OptimisationGridNullsAndManyPaths) {
  store_bars("600001", "", rising_bars(100));
  const Json stock = Json{{"scope", "stock"}, {"code", "600001"}};

  Json with_null = stock;
  with_null["grid"] = parse_json(R"({"risk.stopLossPct": [0.05, null]})");
  const Json nulls = optimize_strategy_parameters(context_, strategy_id_, with_null);
  EXPECT_EQ(nulls["trialCount"], 1);
  EXPECT_EQ(dump_json(nulls["grid"]), R"({"risk.stopLossPct":[0.05]})");

  constexpr std::size_t kPaths = 50'000;
  Json wide = stock;
  wide["grid"] = Json::object();
  Json::object_t::Container& paths = wide["grid"].get_ref<Json::object_t&>();
  for (std::size_t i = 0; i < kPaths; ++i) paths.emplace_back("risk.p" + std::to_string(i), Json::array({1}));
  const Json result = optimize_strategy_parameters(context_, strategy_id_, wide);
  EXPECT_EQ(result["trialCount"], 1);
  EXPECT_EQ(result["best"]["params"].size(), kPaths);
  EXPECT_EQ(result["validation"]["ok"], true);
}

TEST_F(Research, InitialCashPastTheExactRangeIsRefusedByEveryRun) {
  store_bars("600001", "", rising_bars(100));
  using Run = Json (*)(const backtest::testing::ResearchContext&, const std::string&, const Json&);
  struct Case {
    const char* operation;
    Run run;
  };
  const Case cases[] = {
      {"stock backtest",
       [](const backtest::testing::ResearchContext& c, const std::string& id, const Json& options) {
         return backtest::testing::run_stock_backtest(c, id, "600001", options);
       }},
      {"market backtest", &backtest::testing::run_market_backtest},
      {"optimisation", &backtest::testing::optimize_strategy_parameters},
      {"validation", &backtest::testing::validate_strategy},
  };
  const Json options = Json{{"scope", "stock"}, {"code", "600001"}, {"codes", {"600001"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    for (double cash : {1e22, 1e13 * (1 + 1e-15), std::numeric_limits<double>::max()}) {
      Json refused = options;
      refused["initialCash"] = cash;
      try {
        c.run(context_, strategy_id_, refused);
        ADD_FAILURE() << "ran with " << cash;
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "初始资金不能超过10万亿元");
      }
    }
    Json largest = options;
    largest["initialCash"] = 1e13;
    EXPECT_NO_THROW(c.run(context_, strategy_id_, largest));
  }
  // At the bound a buy is still exact in whole lots.
  const Json run = backtest::testing::run_stock_backtest(
      context_, strategy_id_, "600001", Json{{"initialCash", 1e13}, {"persist", false}});
  const Json& buy = run["trades"][0];
  EXPECT_EQ(buy["quantity"].get<long long>() % 100, 0);
  EXPECT_GT(buy["quantity"].get<long long>(), 0);
  EXPECT_LE(buy["amount"].get<double>(), 1e13);
}

}  // namespace
}  // namespace quorvane::quant::research
