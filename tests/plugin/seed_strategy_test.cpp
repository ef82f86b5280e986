// The shipped volume-price strategy: its script through a real worker on small hand-made bar
// series (fixtures/seed_strategy_bars.json) that reach each entry branch, the data guards, the
// exit and its minimum-holding cancellation; and its seeding into the catalogue, with the
// upgrade of older seeded copies and the user's own scripts left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/system_platform.h"
#include "plugin_strategy_fixture.h"
#include "quant/strategy/plugin_seeds.h"
#include "quant/strategy/strategy_catalogue.h"

namespace quorvane::plugin::testing {
namespace {

namespace strategy = quant::strategy;

// The fixture's series as bar documents, one a day from 2024-01-01.
Json fixture_bars() {
  std::ifstream in(std::string(QUORVANE_PLUGIN_FIXTURES) + "/seed_strategy_bars.json");
  std::stringstream text;
  text << in.rdbuf();
  const Json series = parse_json(text.str());
  Json cases = Json::object();
  for (const auto& [name, rows] : series.items()) {
    Json bars = Json::array();
    for (const Json& row : rows) {
      bars.push_back({{"date", day_after_new_year(static_cast<int>(bars.size()))},
                      {"open", row[0]},
                      {"high", row[1]},
                      {"low", row[2]},
                      {"close", row[3]},
                      {"volume", row[4]},
                      {"amount", row[5]}});
    }
    cases[name] = bars;
  }
  return cases;
}

class SeedScript : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = PythonPluginWorkerSession::from_dsl(strategy::volume_price_strategy_document(),
                                                   platform::make_system_platform(), 30.0,
                                                   {{QUORVANE_PLUGIN_WORKER}, ""});
    session_->open();
  }

  // The script's signal for each code of `universe`, seen at its last bar, as the signal runs
  // see it (weight 0.98 from the seed risk block).
  Json signals(const Json& universe, const Json& positions = Json::object()) {
    session_->set_universe(universe);
    strategy::PluginCall call;
    for (const auto& [code, bars] : universe.items()) call.selected_tickers.push_back(code);
    call.positions = positions;
    call.max_single_weight = 0.98;
    Json by_code = Json::object();
    for (const Json& signal : session_->call(call)) by_code[signal["ticker"].get<std::string>()] = signal;
    return by_code;
  }

  std::unique_ptr<PythonPluginWorkerSession> session_;
};

TEST_F(SeedScript, EachEntryBranch) {
  struct Case {
    const char* series;
    const char* action;
    double weight;
    double confidence;
  };
  const std::vector<Case> cases = {
      {"breakout_follow_through", "buy", 0.98 * 0.72, 86.875},
      {"volume_price_confirmed", "buy", 0.98, 99.0},
      {"startup", "buy", 0.98 * 0.86, 99.0},
      {"trend_follow", "buy", 0.98 * 0.95, 96.4},
      {"early_breakout", "buy", 0.98 * 0.68, 72.0},
      {"early_watch", "watch", 0.0, 72.5},
      {"watch", "watch", 0.0, 30.0},
  };
  const Json bars = fixture_bars();
  Json universe = Json::object();
  for (const Case& c : cases) universe[c.series] = bars[c.series];
  const Json by_code = signals(universe);
  for (const Case& c : cases) {
    const Json& signal = by_code[c.series];
    EXPECT_EQ(signal["signal_level"], c.series);
    EXPECT_EQ(signal["action"], c.action) << c.series;
    EXPECT_DOUBLE_EQ(signal["target_weight"].get<double>(), c.weight) << c.series;
    EXPECT_DOUBLE_EQ(signal["confidence"].get<double>(), c.confidence) << c.series;
    EXPECT_EQ(signal["score"], signal["confidence"]);
    EXPECT_EQ(signal["factors"].size(), 11u);
    EXPECT_EQ(signal["entry_price"], bars[c.series].back()["close"]);
    EXPECT_FALSE(signal.contains("take_profit")) << c.series;
    // Only the three buying branches give a stop, 10 % under the close.
    if (std::string(c.action) == "buy") {
      EXPECT_DOUBLE_EQ(signal["stop_loss"].get<double>(),
                       bars[c.series].back()["close"].get<double>() * 0.9);
    } else {
      EXPECT_FALSE(signal.contains("stop_loss"));
    }
  }
  // The trend-follow certainty is its floor, far above the summed scores (74.5).
  const Json& factors = by_code["trend_follow"]["factors"];
  EXPECT_EQ(factors[8]["name"], "买入确定性");
  EXPECT_EQ(factors[8]["detail"],
            "综合评分 96.4，确认阈值 68.0；突破捕捉 8.8/8.0；趋势续航 16.0/16.0；弱势扣分 0.0");
}

TEST_F(SeedScript, HeldStocksHoldInsteadOfBuyingAndExitsRespectTheMinimumHolding) {
  const Json bars = fixture_bars();
  const double close = bars["min_holding"].back()["close"].get<double>();
  auto held = [&](long long days, double highest) {
    return Json{{"quantity", 1000},   {"weight", 0.5},       {"highest", highest},
                {"entry_price", close}, {"holdingDays", days}, {"holdingDaysKnown", true}};
  };
  struct Case {
    const char* series;
    Json position;
    const char* action;
    const char* level;
  };
  const std::vector<Case> cases = {
      {"startup", {{"quantity", 100}, {"weight", 0.3}}, "hold", "startup"},
      {"min_holding", held(10, close * 1.13), "sell", "risk_exit"},
      // The same exit two days after entry with an intact trend is cancelled.
      {"min_holding", held(2, close * 1.13), "hold", "watch"},
      // A hard stop is not.
      {"min_holding", held(2, close * 1.5), "sell", "risk_exit"},
      // Signal runs send no holding days: they count as 999.
      {"min_holding", {{"quantity", 1000}, {"highest", close * 1.13}, {"entry_price", close}},
       "sell", "risk_exit"},
  };
  for (const Case& c : cases) {
    const Json signal = signals({{c.series, bars[c.series]}}, {{c.series, c.position}})[c.series];
    EXPECT_EQ(signal["action"], c.action) << c.position;
    EXPECT_EQ(signal["signal_level"], c.level) << c.position;
    if (std::string(c.action) == "hold" && std::string(c.level) == "startup") {
      EXPECT_EQ(signal["target_weight"], 0.0);
    }
    if (std::string(c.action) == "sell") {
      EXPECT_EQ(signal["target_weight"], 0.0);
      EXPECT_EQ(signal["reason"].get<std::string>().rfind("卖出风险：", 0), 0u);
    }
  }
}

TEST_F(SeedScript, DataGuards) {
  // 45 bars: enough for the indicators (the startup branch); 44 are not.
  const Json startup = fixture_bars()["startup"];
  Json no_close = startup;
  no_close.back()["close"] = nullptr;
  Json suspended = startup;
  suspended.back()["trade_status"] = "0";
  Json st = startup;
  st.back()["is_st"] = true;
  Json short_history = startup;
  short_history.erase(0);
  const Json universe = {{"600001", no_close}, {"600002", suspended}, {"600003", st},
                         {"600004", st},       {"600005", short_history}};
  const Json by_code = signals(universe, {{"600004", {{"quantity", 100}}}});
  struct Case {
    const char* code;
    const char* action;
    double confidence;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"600001", "watch", 30, "缺少最新收盘价，等待有效行情。"},
      {"600002", "watch", 35, "停牌或交易状态异常，不产生买入信号。"},
      {"600003", "watch", 40, "ST 风险过滤：已有持仓优先退出，空仓不参与。"},
      {"600004", "sell", 82, "ST 风险过滤：已有持仓优先退出，空仓不参与。"},
      {"600005", "watch", 35, "本地K线不足或字段不完整，等待指标形成。"},
  };
  for (const Case& c : cases) {
    const Json& signal = by_code[c.code];
    EXPECT_EQ(dump_json(signal),
              dump_json(Json{{"ticker", c.code}, {"action", c.action}, {"reason", c.reason},
                             {"confidence", c.confidence}, {"score", c.confidence},
                             {"signal_level", ""}, {"factors", Json::array()},
                             {"target_weight", 0.0}}))
        << c.code;
  }
}

using SeedCatalogue = PluginStrategyTest;

long long metadata_count(const quant::QuantLocalService& service) {
  auto count = quant::db::Connection::open(service.db_path())
                   .prepare("SELECT COUNT(*) FROM metadata WHERE key LIKE 'seed_professional%'");
  count.step();
  return count.integer(0);
}

// "name:version" of every active strategy, by name.
std::vector<std::string> catalogue(const quant::QuantLocalService& service) {
  std::vector<std::string> rows;
  for (const Json& record : service.list_strategies()) {
    rows.push_back(record["name"].get<std::string>() + ":" +
                   std::to_string(record["currentVersion"].get<long long>()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

quant::strategy::StrategyRecord strategy_record(const quant::QuantLocalService& service,
                                                const std::string& id) {
  return quant::strategy::strategy_detail(quant::db::Connection::open(service.db_path()), id);
}

TEST_F(SeedCatalogue, SeedsOnceAndUpgradesOnlyOlderSeededScripts) {
  const std::vector<std::string> fresh = {"均线放量趋势:1", "趋势回踩观察:1", "量价启动确定性:1",
                                          "量价启动确定性增强:1"};
  EXPECT_EQ(catalogue(service_), fresh);
  EXPECT_EQ(metadata_count(service_), 6);
  quant::QuantLocalService(folder_.path() / "quant", nullptr, built_worker_runner());
  EXPECT_EQ(catalogue(service_), fresh);

  // An older seeded script under the first name, the user's own under the second.
  std::string older_id, own_id;
  for (const Json& record : service_.list_strategies()) {
    if (record["name"] == "量价启动确定性") older_id = record["id"];
    if (record["name"] == "量价启动确定性增强") own_id = record["id"];
  }
  const std::string older = "\"\"\"量价启动确定性策略，旧版买入确定性。\"\"\"\n" + kPlanScript;
  service_.save_strategy({{"id", older_id},
                          {"name", "量价启动确定性"},
                          {"dsl", {{"mode", "python_plugin"}, {"python", {{"code", older}}}}}});
  service_.save_strategy({{"id", own_id},
                          {"name", "量价启动确定性增强"},
                          {"dsl", {{"mode", "python_plugin"}, {"python", {{"code", kPlanScript}}}}}});
  quant::db::Connection::open(service_.db_path())
      .prepare("DELETE FROM metadata WHERE key LIKE 'seed_professional_volume_price_strategy_v_\\_%' "
               "ESCAPE '\\' AND key NOT LIKE '%v1' AND key NOT LIKE '%v2'")
      .run();
  EXPECT_EQ(metadata_count(service_), 2);
  for (int construction = 0; construction < 2; ++construction) {
    quant::QuantLocalService(folder_.path() / "quant", nullptr, built_worker_runner());
    EXPECT_EQ(catalogue(service_),
              (std::vector<std::string>{"均线放量趋势:1", "趋势回踩观察:1", "量价启动确定性:3",
                                        "量价启动确定性增强:2"}));
  }
  EXPECT_EQ(metadata_count(service_), 6);
  const quant::strategy::StrategyRecord upgraded = strategy_record(service_, older_id);
  EXPECT_EQ(upgraded.dsl["python"]["code"],
            strip_unicode_space(strategy::kVolumePriceStrategyCode));
  EXPECT_EQ(upgraded.dsl["risk"]["positionRatio"], 0.98);
  EXPECT_EQ(strategy_record(service_, own_id).dsl["python"]["code"],
            strip_unicode_space(kPlanScript));
}

}  // namespace
}  // namespace quorvane::plugin::testing
