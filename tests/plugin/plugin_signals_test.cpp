// Plugin signals on the host side: history window and cooldown sources and limits, the position
// snapshot, the worker's raw signals read into typed ones (one per code), confidence and
// target-weight scaling, price levels, and the signal document built from a signal (side, title,
// evidence, invalidation, optional keys).
#include "quant/strategy/plugin_signals.h"
#include "quant/service/signal_requests.h"
#include "plugin/signal_reading.h"
#include "plugin/worker_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::plugin {
namespace {

using namespace quant::strategy;

TEST(PluginSignals, HistoryWindowAndCooldownSourcesAndLimits) {
  const Json dsl = {{"parameters", {{"historyWindow", 90}, {"cooldownDays", 90}}}};
  struct Case {
    Json options;
    Json dsl;
    long long expected;
  };
  const std::vector<Case> cases = {
      {{{"historyWindow", 10}}, dsl, 30},
      {{{"historyWindow", 5000}}, dsl, 1200},
      {{{"historyWindow", -5}}, dsl, 260},
      {{{"historyWindow", "many"}}, dsl, 260},
      {{{"historyWindow", nullptr}}, dsl, 260},  // present, so it hides the parameters
      {{{"history_window", "120.9"}}, dsl, 120},
      {Json::object(), dsl, 90},
      {nullptr, {{"parameters", {{"history_window", 45}}}}, 45},
      {nullptr, nullptr, 260},
  };
  for (const Case& c : cases) {
    const auto requested = quant::read_signal_options(c.options).history_window;
    EXPECT_EQ(plugin_history_window(requested, c.dsl), c.expected) << c.options << c.dsl;
  }
  const std::vector<std::pair<Json, long long>> cooldowns = {
      {{{"cooldownDays", 90}}, 60},
      {{{"cooldown_days", -3}}, 0},
      {{{"cooldownDays", "x"}, {"cooldown_days", 5}}, 0},
      {{{"cooldown_days", 5.7}}, 5},
      {Json::object(), 0}};
  for (const auto& [parameters, expected] : cooldowns) {
    EXPECT_EQ(plugin_cooldown_days({{"parameters", parameters}}), expected) << parameters;
  }
  const Json bars = {1, 2, 3, 4};
  EXPECT_EQ(plugin_recent_bars(bars, 2), Json({3, 4}));
  EXPECT_EQ(plugin_recent_bars(bars, 0), bars);
  EXPECT_EQ(plugin_recent_bars(bars, 9), bars);
}

TEST(PluginSignals, PositionSnapshot) {
  PluginPosition position;
  position.quantity = 100.9;
  position.entry_price = -7.123456;
  position.weight = 0.1234567;
  position.highest = -1;
  position.stop_loss = 9.87654;
  EXPECT_EQ(worker_json(plugin_position_payload(position)),
            R"({"quantity":100,"entry_price":-7.1235,"entryPrice":-7.1235,"weight":0.123457,)"
            R"("highest":0.0,"stop_loss":9.8765,"take_profit":0.0})");
  position.holding_days = 0;
  const Json held = plugin_position_payload(position);
  EXPECT_EQ(held["holdingDays"], 0);
  EXPECT_EQ(held["holdingDaysKnown"], true);
}

TEST(PluginSignals, RawSignalReading) {
  const std::vector<std::pair<Json, double>> confidences = {
      {0.85, 85.0}, {1, 99.0}, {1.5, 1.5}, {0, 0.0}, {-4, 0.0}, {"12.345", 12.35}, {"x", 7.0}};
  for (const auto& [value, expected] : confidences) {
    EXPECT_DOUBLE_EQ(plugin_confidence(read_plugin_signal({{"confidence", value}}), 7.0), expected)
        << value;
  }
  const PluginSignals signals = read_plugin_signals(
      Json::array({{{"ticker", "sh600000"}, {"confidence", 60}, {"reason", "1"}},
                   {{"code", "600000.SH"}, {"confidence", 80}, {"reason", "2"}},
                   {{"symbol", "000001"}, {"confidence", 50}, {"reason", "3"}},
                   {{"ticker", ""}, {"code", "000001"}, {"confidence", 50}, {"reason", "4"}},
                   {{"ticker", "bad"}, {"confidence", 99}},
                   "text"}));
  ASSERT_EQ(signals.all().size(), 2u);
  EXPECT_EQ(signals.all()[0].code, "600000");
  EXPECT_EQ(signals.find("600000")->reason, "2");
  EXPECT_EQ(signals.find("000001")->reason, "3");
  EXPECT_EQ(signals.find("000002"), nullptr);

  EXPECT_EQ(read_plugin_signal({{"action", " BUY "}}).action, "buy");
  EXPECT_EQ(read_plugin_signal({{"action", ""}, {"side", "sell"}}).action, "sell");
  EXPECT_EQ(read_plugin_signal({{"action", "exit"}}).action, "hold");
  EXPECT_EQ(read_plugin_signal(Json::object()).action, "hold");

  const Json risk = {{"positionRatio", 0.5}};
  const auto weight = [](const Json& raw, const Json& fallback = 0.25,
                         std::optional<double> cap = std::nullopt) {
    return plugin_target_weight(read_plugin_signal(raw), fallback, cap);
  };
  EXPECT_DOUBLE_EQ(weight({{"target_weight", 98}}), 0.98);
  EXPECT_DOUBLE_EQ(weight({{"target_weight", 0}}, risk), 0.5);
  EXPECT_DOUBLE_EQ(weight({{"targetWeight", 0.004}}), 0.01);
  EXPECT_DOUBLE_EQ(weight({{"target_weight", nullptr}, {"targetWeight", 0.4}}), 0.25);
  EXPECT_DOUBLE_EQ(weight({{"target_weight", 0.9}}, 0.25, 0.3), 0.3);
  EXPECT_DOUBLE_EQ(plugin_price_level(read_plugin_signal({{"stopLoss", 9.87654}}).stop_loss), 9.8765);
  EXPECT_DOUBLE_EQ(
      plugin_price_level(read_plugin_signal({{"stop_loss", -2}, {"stopLoss", 3}}).stop_loss), 0);
}

const StrategyRecord kStrategy = [] {
  StrategyRecord record;
  record.id = "s1";
  record.version_id = "v1";
  record.name = "量价";
  return record;
}();
const Json kLatest = {{"date", "2024-12-30"}, {"close", 10.5}, {"name", "浦发银行"}};

Json signal(const Json& raw, double quantity = 0) {
  const PluginSignal read = read_plugin_signal(raw);
  return normalize_plugin_signal(kStrategy, "600000", kLatest, &read, quantity, "ds-1");
}

TEST(PluginSignals, SideTitleConfidenceReasonAndInvalidation) {
  struct Case {
    Json raw;
    double quantity;
    const char* side;
    const char* title;
    double confidence;
    const char* invalidation;
  };
  const std::vector<Case> cases = {
      {{{"action", "sell"}}, 0, "hold", "继续观察", 35.0, "信号过期前未触发专业策略买卖动作"},
      {{{"action", "sell"}},
       100,
       "sell",
       "卖出/减仓观察",
       70.0,
       "重新站回 10.50 且专业策略转为买入后再观察"},
      {{{"action", "watch"}}, 0, "hold", "观察池", 35.0, "信号过期前未触发专业策略买卖动作"},
      {{{"action", "buy"}, {"stop_loss", 9.5}, {"take_profit", 0}},
       0,
       "buy",
       "买入观察",
       70.0,
       "跌破 9.50 后信号失效"},
      {{{"action", "buy"}, {"stopLoss", 9.5}, {"takeProfit", 12}},
       0,
       "buy",
       "买入观察",
       70.0,
       "跌破 9.50 或到达 12.00 后重新评估"},
      {{{"action", "buy"}, {"confidence", 0.42}},
       0,
       "buy",
       "买入观察",
       42.0,
       "信号过期前未触发专业策略买卖动作"},
  };
  for (const Case& c : cases) {
    const Json doc = signal(c.raw, c.quantity);
    EXPECT_EQ(doc["side"], c.side) << c.raw;
    EXPECT_EQ(doc["title"], c.title) << c.raw;
    EXPECT_EQ(doc["confidence"], c.confidence) << c.raw;
    EXPECT_EQ(doc["invalidation"]["text"], c.invalidation) << c.raw;
  }
  const Json sell = signal({{"action", "sell"}});
  EXPECT_EQ(sell["evidence"][0], parse_json(R"({"operator":"python_plugin_sell","passed":false,)"
                                            R"("text":"专业策略暂无明确交易动作，继续观察。"})"));
  EXPECT_EQ(signal({{"reason", "  "}, {"title", "标题"}})["evidence"][0]["text"],
            "专业策略暂无明确交易动作，继续观察。");
  EXPECT_EQ(signal({{"action", "sell"}}, 1)["invalidation"]["type"], "price");
  const PluginSignal sell_signal = read_plugin_signal({{"action", "sell"}});
  EXPECT_EQ(normalize_plugin_signal(kStrategy, "600000", Json::object(), &sell_signal, 1,
                                    "")["invalidation"],
            parse_json(R"({"type":"strategy","text":"专业策略转为买入后再观察"})"));
}

TEST(PluginSignals, DocumentShapeEvidenceAndOptionalKeys) {
  Json factor_values = Json::object();
  for (int i = 0; i < 25; ++i) factor_values["f" + std::to_string(i)] = i;
  factor_values[std::string(70, 'k')] = "long";
  const Json raw = {
      {"action", "buy"},
      {"reason", " 放量突破 "},
      {"score", 0.5},
      {"signal_level", " strong "},
      {"factors",
       Json::array(
           {{{"name", "趋势结构"}, {"passed", true}, {"score", 26}, {"detail", "收盘站上MA10"}},
            {{"label", "量能"}, {"score", -1}},
            "  文字因子 ",
            {{"operator", "own"}, {"name", "x"}, {"passed", false}},
            42})},
      {"risk_flags", Json::array({" 高位 ", nullptr, "", "波动"})},
      {"factor_values", factor_values},
      {"target_weight", 98},
      {"entry_price", 10.12345},
      {"takeProfit", 0}};
  const Json doc = signal(raw);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok",           "id",
                                            "strategyId",   "strategyVersionId",
                                            "strategyName", "datasetVersion",
                                            "code",         "name",
                                            "date",         "signalDate",
                                            "side",         "action",
                                            "title",        "state",
                                            "confidence",   "evidence",
                                            "invalidation", "expiresAt",
                                            "createdAt",    "signalAt",
                                            "promptedAt",   "triggeredAt",
                                            "score",        "signalLevel",
                                            "factors",      "riskFlags",
                                            "factorValues", "targetWeight",
                                            "entryPrice"}));
  EXPECT_EQ(doc["id"].get<std::string>().rfind("sig", 0), 0u);
  EXPECT_EQ(doc["name"], "浦发银行");
  EXPECT_EQ(doc["expiresAt"], "2025-01-02");
  EXPECT_EQ(doc["createdAt"], doc["triggeredAt"]);
  EXPECT_EQ(doc["score"], 50.0);
  EXPECT_EQ(doc["signalLevel"], "strong");
  EXPECT_EQ(doc["factors"].size(), 5u);
  EXPECT_EQ(doc["riskFlags"], Json({"高位", "None", "波动"}));
  EXPECT_EQ(doc["factorValues"].size(), 20u);
  EXPECT_EQ(doc["targetWeight"], 0.98);
  EXPECT_EQ(doc["entryPrice"], 10.1235);
  EXPECT_EQ(doc["evidence"], parse_json(R"([
    {"operator":"python_plugin_buy","passed":true,"text":"放量突破"},
    {"operator":"python_plugin_factor_1","passed":true,"text":"趋势结构（26.0分）: 收盘站上MA10"},
    {"operator":"python_plugin_factor_2","passed":false,"text":"量能: 未满足"},
    {"operator":"python_plugin_factor_3","passed":true,"text":"文字因子"},
    {"operator":"python_plugin_factor_4","passed":false,"text":"x: 未满足"},
    {"operator":"risk_flag","passed":false,"text":"风险提示: 高位"},
    {"operator":"risk_flag","passed":false,"text":"风险提示: 波动"},
    {"operator":"target_weight","passed":true,"text":"目标仓位 98.0%"}])"));

  const Json bare = signal(nullptr);
  EXPECT_FALSE(bare.contains("score"));
  EXPECT_FALSE(bare.contains("targetWeight"));
  EXPECT_EQ(bare["side"], "hold");
}

TEST(PluginSignals, SignalForCodeUsesTheLastBarAndAddsQuality) {
  const Json bars = Json::array(
      {{{"date", "2024-12-27"}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}, {"volume", 1}},
       {{"date", "2024-12-30"},
        {"open", 1},
        {"high", 1},
        {"low", 1},
        {"close", 1},
        {"volume", 1}}});
  const Json doc =
      plugin_signal_for_code(kStrategy, "000001", bars, PluginSignals(), 0, nullptr, "");
  EXPECT_EQ(doc["date"], "2024-12-30");
  EXPECT_EQ(doc["name"], "000001");
  EXPECT_EQ(doc["datasetVersion"], "local-sqlite-empty");
  EXPECT_EQ(doc["confidence"], 35.0);
  EXPECT_TRUE(doc["dataQuality"].is_object());
}

}  // namespace
}  // namespace quorvane::plugin
