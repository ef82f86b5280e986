// Plugin signals through the quant service and a real worker: the history window the script
// sees, the position snapshot, storing, and the scan's walk, error items and raw-signal choice.
#include <gtest/gtest.h>

#include "plugin_strategy_fixture.h"

namespace quorvane::plugin::testing {
namespace {

using PluginSignal = PluginStrategyTest;

long long stored_signal_count(const quant::QuantLocalService& service) {
  auto count =
      quant::db::Connection::open(service.db_path()).prepare("SELECT COUNT(*) FROM signals");
  count.step();
  return count.integer(0);
}

TEST_F(PluginSignal, HistoryWindowFromParametersOrOptionsWithinLimits) {
  store("600000", flat_bars(1300));
  struct Case {
    Json parameter;
    Json options;
    std::string bars_seen;
  };
  const std::vector<Case> cases = {
      {20, Json::object(), "n=30"},
      {5000, Json::object(), "n=1200"},
      {20, {{"historyWindow", 45}}, "n=45"},
      {nullptr, {{"history_window", "100"}}, "n=100"},
      {nullptr, Json::object(), "n=260"},
  };
  for (const Case& c : cases) {
    Json parameters = {{"default", {{"action", "buy"}, {"reason", "r"}}}};
    if (!c.parameter.is_null()) parameters["historyWindow"] = c.parameter;
    const std::string id = save_plugin(parameters);
    Json options = c.options;
    options["persist"] = false;
    const Json signal = service_.generate_signal(id, "600000", options);
    EXPECT_EQ(signal["side"], "buy") << signal;
    // Holding days are not sent for one signal.
    EXPECT_EQ(signal["evidence"][0]["text"], "r|h=None|" + c.bars_seen + "|w=0.25")
        << c.parameter << c.options;
    // Quality covers every loaded bar, not only the window.
    EXPECT_EQ(signal["dataQuality"]["rowCount"], 1300);
  }
  EXPECT_EQ(stored_signal_count(service_), 0);
}

TEST_F(PluginSignal, OneSignalIsStoredWithTheRiskWeightAndFewBarsStartNoWorker) {
  store("600000", flat_bars(40));
  store("600001", flat_bars(29));
  const std::string id = save_plugin(
      {{"default", {{"action", "buy"}, {"confidence", 72}, {"stop_loss", 9.0}}}},
      {{"positionRatio", 0.4}});
  const Json signal = service_.generate_signal(id, "600000", Json::object());
  EXPECT_EQ(signal["confidence"], 72.0);
  EXPECT_EQ(signal["stopLoss"], 9.0);
  EXPECT_EQ(signal["date"], day_after_new_year(39));
  EXPECT_EQ(signal["evidence"][0]["text"], "|h=None|n=40|w=0.4");
  EXPECT_EQ(stored_signal_count(service_), 1);
  EXPECT_EQ(service_.generate_signal(id, "600001", Json::object()),
            parse_json(R"({"ok":false,"error":"本地K线不足，至少需要30根日K线","bars":29})"));
}

TEST_F(PluginSignal, ScanSkipsShortHistoriesAndTakesTheMostConfidentSignal) {
  store("600001", flat_bars(10));
  for (const std::string code : {"600002", "600003", "600004"}) store(code, flat_bars(40));
  const std::string last = day_after_new_year(39);
  const Json plan = {{"600002 " + last,
                      Json::array({{{"action", "buy"}, {"confidence", 60}, {"reason", "low"}},
                                   {{"action", "buy"}, {"confidence", 90}, {"reason", "high"}}})},
                     {"600003 " + last, {{"action", "sell"}}}};
  const std::string id = save_plugin({{"plan", plan}});
  const Json result = service_.scan_signals(
      id, {{"codes", {"600001", "600002", "600003", "600004"}}, {"limit", 2}});
  ASSERT_EQ(result["ok"], true) << result;
  EXPECT_EQ(result["scanned"], 3);
  EXPECT_EQ(result["errors"],
            parse_json(R"([{"code":"600001","error":"本地K线不足，至少需要30根日K线","bars":10}])"));
  EXPECT_EQ(result["summary"],
            parse_json(R"({"buy":1,"sell":0,"hold":1,"error":1,"actionable":1})"));
  ASSERT_EQ(result["signals"].size(), 1u);
  EXPECT_EQ(result["signals"][0]["code"], "600002");
  EXPECT_EQ(result["signals"][0]["confidence"], 90.0);
  EXPECT_EQ(result["signals"][0]["evidence"][0]["text"], "high|h=None|n=40|w=0.25");
  // A sell for a stock not held is a hold: observed, not stored.
  ASSERT_EQ(result["observations"].size(), 2u);
  EXPECT_EQ(result["observations"][1]["code"], "600003");
  EXPECT_EQ(result["observations"][1]["side"], "hold");
  EXPECT_EQ(stored_signal_count(service_), 1);
}

TEST_F(PluginSignal, ScanWithoutKeptStocksAnswersWithoutAWorker) {
  store("600001", flat_bars(10));
  const std::string id = save_plugin(Json::object(), Json::object(),
                                     "def on_bar(context, data):\n    return 1 / 0\n");
  const Json result = service_.scan_signals(id, {{"codes", {"600001"}}});
  EXPECT_EQ(dump_json(result),
            R"({"ok":true,"signals":[],"observations":[],"summary":{"buy":0,"sell":0,"hold":0,)"
            R"("error":1,"actionable":0},"actionableCount":0,"holdCount":0,"errors":[{"code":)"
            R"("600001","error":"本地K线不足，至少需要30根日K线","bars":10}],"scanned":1})");
}

}  // namespace
}  // namespace quorvane::plugin::testing
