#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/service/signal_requests.h"
#include "quant/signals/signal_generation.h"
#include "quant/signals/signal_store.h"
#include "quant/signals/signal_fixture.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::signals {
namespace {

using testing::day;
using testing::flat;
using testing::leaf;

class SignalGenerationTest : public testing::SignalDatabase {
 protected:
  Json generate(const std::string& strategy_id, const Json& code, const Json& options = {}) {
    return generate_signal(connection_, {}, strategy_id, warehouse::RequestedCode::read(code),
                           read_signal_options(options));
  }

  // 39 bars at 10.0, then a close of 9.2: 8 % under the highest high of the last 20 bars.
  void store_drawdown(const std::string& code) {
    auto bars = flat(39, 10.0);
    bars.push_back({9.3, 9.4, 9.1, 9.2});
    store_bars(code, bars);
  }
};

TEST_F(SignalGenerationTest, OnlyAHolderGetsASellAndTheTrailingStopLeadsItsEvidence) {
  store_drawdown("600000");
  // Entry holds on the last bar (score 100); the exit rule never holds (score 0).
  const std::string id = save_rule_strategy(leaf("lt", "close", 9.5), leaf("gt", "close", 1000));

  const Json held = generate(id, "600000", {{"positionQuantity", "100.9"}, {"persist", false}});
  EXPECT_EQ(held["side"], "sell");
  EXPECT_EQ(held["title"], "卖出/减仓观察");
  EXPECT_EQ(held["confidence"], 55.0);  // the floor over an exit score of 0
  ASSERT_EQ(held["evidence"].size(), 2u);
  EXPECT_EQ(dump_json(held["evidence"][0]),
            R"({"operator":"stop_loss","passed":true,"text":"持仓回撤达到 8.00% 止损阈值"})");
  EXPECT_EQ(held["evidence"][1]["operator"], "gt");  // then the exit group's leaves
  EXPECT_EQ(dump_json(held["invalidation"]),
            R"({"type":"price","text":"重新站回 9.20 且入场条件恢复后再观察"})");

  for (const Json& quantity : {Json(0), Json(-5), Json("many")}) {
    const Json flat_position =
        generate(id, "600000", {{"positionQuantity", quantity}, {"persist", false}});
    EXPECT_EQ(flat_position["side"], "buy") << quantity;
    EXPECT_EQ(flat_position["confidence"], 99.0);  // an entry score of 100 capped at 99
    EXPECT_EQ(flat_position["evidence"][0]["operator"], "lt");
    EXPECT_EQ(dump_json(flat_position["invalidation"]),
              R"({"type":"price","text":"收盘价跌破 8.46 或策略离场条件触发"})");
  }
}

TEST_F(SignalGenerationTest, ExitRuleAloneSellsOnlyWhenHeld) {
  store_bars("600000", flat(40, 10.0));
  const std::string id = save_rule_strategy(leaf("gt", "close", 1000), leaf("gt", "close", 5),
                                            Json{{"stopLossPct", 0.0}});
  const Json held = generate(id, "600000", {{"positionQuantity", 100}, {"persist", 0}});
  EXPECT_EQ(held["side"], "sell");
  EXPECT_EQ(held["confidence"], 99.0);  // an exit score of 100 capped at 99
  EXPECT_EQ(held["evidence"].size(), 1u);  // no stop-loss item for a rule exit
  const Json flat_position = generate(id, "600000", {{"persist", 0}});
  EXPECT_EQ(flat_position["side"], "hold");
  EXPECT_EQ(flat_position["confidence"], 60.0);  // 0.6 x the better score, the exit's 100
}

TEST_F(SignalGenerationTest, HoldDocumentInFull) {
  store_bars("000001", flat(40, 10.0), 0, "平安");
  // Two entry leaves of which one holds: score 50; the exit leaf fails: score 0.
  const Json entry = {{"all", Json::array({Json{{"gt", {"close", 5}}}, Json{{"gt", {"close", 50}}}})}};
  const std::string id = save_rule_strategy(entry, leaf("lt", "close", 1));
  Json signal = generate(id, "sz000001", {{"persist", false}});

  EXPECT_EQ(signal["confidence"], 30.0);
  EXPECT_TRUE(signal["id"].get<std::string>().starts_with("sig_"));
  EXPECT_EQ(signal["dataQuality"]["rowCount"], 40);
  const std::string created = signal["createdAt"];
  EXPECT_EQ(created.size(), 19u);
  signal["id"] = "sig_x";
  signal["strategyVersionId"] = "v";
  signal["dataQuality"] = "q";
  for (const char* key : {"createdAt", "signalAt", "promptedAt", "triggeredAt"}) {
    EXPECT_EQ(signal[key], created);
    signal[key] = "t";
  }
  EXPECT_EQ(
      dump_json(signal),
      R"({"ok":true,"id":"sig_x","strategyId":")" + id +
          R"(","strategyVersionId":"v","strategyName":"信号测试","datasetVersion":"local-sqlite-empty",)"
          R"("code":"000001","name":"平安","date":"2024-02-09","signalDate":"2024-02-09","side":"hold",)"
          R"("title":"继续观察","state":"confirmed","confidence":30.0,"evidence":[)"
          R"({"operator":"gt","left":"close","right":5.0,"passed":true,"leftValue":10.0,"rightValue":5.0,"text":"收盘价 > 5.0，当前 10 / 5，满足"},)"
          R"({"operator":"gt","left":"close","right":50.0,"passed":false,"leftValue":10.0,"rightValue":50.0,"text":"收盘价 > 50.0，当前 10 / 50，未满足"}],)"
          R"("invalidation":{"type":"time","text":"信号过期前未触发入场条件"},"dataQuality":"q",)"
          R"("expiresAt":"2024-02-12","createdAt":"t","signalAt":"t","promptedAt":"t","triggeredAt":"t"})");
}

TEST_F(SignalGenerationTest, StoresOneRowPerSideAndNothingForShortHistories) {
  store_drawdown("600000");
  const std::string id = save_rule_strategy(leaf("lt", "close", 9.5), leaf("gt", "close", 1000));
  generate(id, "600000");
  const Json second = generate(id, "600000");
  generate(id, "600000", {{"positionQuantity", 100}});  // a sell on the same bar
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals WHERE side = 'buy'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals WHERE side = 'sell'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals WHERE id = '" + second["id"].get<std::string>() + "'"), 1);

  generate(id, "600000", {{"persist", ""}});
  generate(id, "600000", {{"persist", nullptr}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals"), 2);

  store_bars("600001", flat(29, 10.0));
  EXPECT_EQ(dump_json(generate(id, "600001")),
            R"({"ok":false,"error":"本地K线不足，至少需要30根日K线","bars":29})");
  // The date range bounds the bars loaded.
  EXPECT_EQ(generate(id, "600000", {{"startDate", day(20)}, {"persist", false}})["bars"], 20);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals"), 2);
}

TEST_F(SignalGenerationTest, ReadBackRoundTripsTheStoredSignal) {
  store_drawdown("600000");
  const std::string id = save_rule_strategy(leaf("lt", "close", 9.5), leaf("gt", "close", 1000));
  const Json signal = generate(id, "600000");
  const Json listed = overview_signals(connection_, "2024-02-12");
  ASSERT_EQ(listed.size(), 1u);
  Json expected = signal;
  for (const char* key : {"ok", "strategyId", "strategyName", "title", "dataQuality"}) {
    expected.erase(key);
  }
  expected["strategyId"] = id;
  expected["strategyName"] = "信号测试";
  EXPECT_EQ(dump_json(listed[0]), dump_json(expected));
  EXPECT_EQ(overview_signals(connection_, "2024-02-13")[0]["state"], "expired");
}

TEST_F(SignalGenerationTest, FailuresCarryTheirMessagesAndKinds) {
  store_bars("600000", flat(40, 10.0));
  const std::string id = save_rule_strategy(leaf("gt", "close", 5), leaf("lt", "close", 1));
  const auto failure = [&](const std::string& strategy_id, const Json& code) -> std::pair<std::string, ErrorKind> {
    try {
      generate(strategy_id, code);
    } catch (const Error& error) {
      return {error.what(), error.kind()};
    }
    return {"", ErrorKind::kInvalidInput};
  };
  EXPECT_EQ(failure("stg_missing", "600000"),
            std::make_pair(std::string("strategy not found"), ErrorKind::kNotFound));
  EXPECT_EQ(failure(id, "60000"),
            std::make_pair(std::string(warehouse::kBadCodeMessage), ErrorKind::kInvalidInput));
  EXPECT_EQ(failure(id, "600000").first, "");

  connection_.exec(
      "INSERT INTO strategies VALUES ('stg_plugin', '插件', 1, 't', 't', 1);"
      "INSERT INTO strategy_versions VALUES ('stgv_plugin', 'stg_plugin', 1, '插件', "
      "'{\"mode\":\"python_plugin\",\"plugin\":{\"code\":\"\"}}', 't', 1);");
  EXPECT_EQ(failure("stg_plugin", "600000").second, ErrorKind::kNotSupported);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals"), 1);
}

}  // namespace
}  // namespace quorvane::quant::signals

namespace quorvane::quant::signals {
namespace {

TEST_F(SignalGenerationTest, ListingGoesBeyondTheOverviewsTwentyWithinItsLimits) {
  const std::string id = save_rule_strategy(leaf("lt", "close", 9.5), leaf("gt", "close", 1000));
  for (int i = 0; i < 25; ++i) {
    const std::string code = std::to_string(600000 + i);
    store_drawdown(code);
    generate(id, code);
  }
  EXPECT_EQ(overview_signals(connection_).size(), kOverviewSignalRows);
  const struct {
    Json limit;
    std::string strategy;
    std::size_t listed;
  } cases[] = {{nullptr, "", 25}, {3, "", 3}, {"4.9", "", 4}, {0, "", 1},
               {"many", "", 25}, {100000, "", 25}, {nullptr, id, 25}, {nullptr, "stg_other", 0}};
  for (const auto& c : cases) {
    const Json listing = signal_listing(connection_, c.limit, c.strategy);
    EXPECT_EQ(listing["ok"], true);
    EXPECT_EQ(listing["count"], c.listed) << c.limit.dump() << " " << c.strategy;
    EXPECT_EQ(listing["signals"].size(), c.listed);
  }
}

}  // namespace
}  // namespace quorvane::quant::signals
