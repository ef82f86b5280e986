#include "stores/dashboard_state.h"

#include <gtest/gtest.h>

namespace quorvane::stores {
namespace {

constexpr const char* kDefaultStateText =
    R"({"watchList":[],"stockWatchList":[],"stockSignalHistory":[],"intradaySnapshots":[],)"
    R"("volumePricePool":[],"volumePriceAlerts":[],"volumePriceSettings":{"enabled":true,)"
    R"("browserNotification":false,"quietMinutes":30,"signalIds":["volume-breakout",)"
    R"("low-volume-pullback","high-volume-stall","volume-down"]},"volumePriceValidation":[],)"
    R"("stockPools":[],"tradePlans":[],"quantRiskIndustryOverrides":{},"quantRiskIndustryAutofill":{}})";

TEST(NormalizeDashboardState, DefaultStateDiffersFromEmptyState) {
  EXPECT_EQ(dump_json(default_dashboard_state()), kDefaultStateText);
  EXPECT_EQ(dump_json(normalize_dashboard_state(Json::object())), kDefaultStateText);

  std::string empty_state = kDefaultStateText;
  const std::string settings = dump_json(default_dashboard_state()["volumePriceSettings"]);
  empty_state.replace(empty_state.find(settings), settings.size(), "{}");
  EXPECT_EQ(dump_json(normalize_dashboard_state(7)), empty_state);
  EXPECT_EQ(dump_json(normalize_dashboard_state(Json::array())), empty_state);
}

TEST(NormalizeDashboardState, CleansEveryKindOfRecord) {
  const Json input = parse_json(R"({
    "extra": 1,
    "watchList": [
      {"type": " sector ", "code": "BK0475", "name": "银行"},
      {"type": "sector", "code": "BK0475", "name": "dup"},
      {"type": "industry", "code": "X", "name": "drop"},
      {"type": "concept", "code": "BK1", "name": ""},
      "not-an-object",
      {"type": "concept", "code": "BK0001", "name": "人工智能"}],
    "stockWatchList": [
      {"code": "SH600519", "name": " 贵州茅台 ", "industry": "未知", "industryName": "银行"},
      {"code": "12345", "name": "short"},
      {"code": "0086600519", "name": "dup"},
      {"code": "000001", "name": "", "industry": {"industryName": "银行"}}],
    "stockSignalHistory": [
      {"code": "600519", "date": "2024-06-12", "signal": "放量突破", "changeType": "新信号",
       "changeClass": "BUY", "buyScore": "78.9", "riskScore": -3.7, "createdAt": 1718160000000},
      {"code": "600519", "date": "2024-06-12", "signal": "dup"},
      {"code": "000001", "date": "", "signal": "x"}],
    "intradaySnapshots": [{"t": 1, "any": [1, 2]}, 5],
    "volumePricePool": [
      {"code": "300750", "signalId": "volume-breakout",
       "leaderTags": [" 龙头 ", "", null, "a", "b", "c", "d", "e", "f"], "boardCount": "2", "updatedAt": 1.9},
      {"code": "300750", "signalId": "volume-breakout"}],
    "volumePriceAlerts": [
      {"code": "300750", "signalId": "volume-down", "createdAt": 1718160000000, "message": " 缩量 ", "seen": "false"},
      {"code": "300750", "signalId": "volume-down", "createdAt": 1718160030000},
      {"code": "300750", "signalId": "volume-down", "createdAt": 1718160090000, "seen": 0}],
    "volumePriceSettings": {"enabled": "false", "quietMinutes": "999",
                            "signalIds": ["volume-down", "volume-down", "bogus"]},
    "volumePriceValidation": [
      {"createdAt": 1718160000000, "sampleStocks": 900, "horizons": [1, 2, 3, "5", 10, 1], "groups": [
        {"id": "volume-breakout", "samples": 12000, "byHorizon": {
          "3": {"samples": 10, "winRate": 55.55, "avgReturn": 1.005, "avgAdverse": -2, "avgFavorable": "3.456"},
          "1": {"samples": 0}}},
        {"id": "bogus", "byHorizon": {"1": {"samples": 5}}}]},
      {"groups": [{"id": "volume-down", "byHorizon": {"1": {"samples": 0}}}]}],
    "stockPools": [
      {"id": " my pool #1 ", "name": "<b>核心</b>池", "sourceType": "Manual", "createdAt": -5,
       "updatedAt": "12", "members": [
         {"code": "sz000001", "name": "", "industry": "银行", "source": "手动", "addedAt": -1},
         {"code": "000001"}, {"code": "bad"}]},
      {"id": "股票池", "name": "dropped"},
      {"id": "my-pool-1", "name": "dup"},
      {"id": "p2", "name": "P2", "sourceType": "limit_up", "members": "x"}],
    "tradePlans": [
      {"id": "plan-1", "code": "600519", "side": "BUY", "status": "持有中", "confidence": 123.456,
       "reason": "<p>突破</p>", "createdAt": -7},
      {"id": "plan-1", "code": "600519"},
      {"id": "plan-2", "code": "x"}],
    "quantRiskIndustryOverrides": {"SH600519": "白酒", "600519": "酿酒", "000001": "未知", "12": "x"},
    "quantRiskIndustryAutofill": "nope"
  })");
  const Json expected = parse_json(R"({
    "watchList": [{"type": "sector", "code": "BK0475", "name": "银行"},
                  {"type": "concept", "code": "BK0001", "name": "人工智能"}],
    "stockWatchList": [{"code": "600519", "name": "贵州茅台"},
                       {"code": "000001", "name": "000001", "industry": "银行"}],
    "stockSignalHistory": [
      {"code": "600519", "name": "600519", "date": "2024-06-12", "signal": "放量突破", "previousSignal": "",
       "changeType": "新信号", "changeText": "新信号", "changeClass": "flat", "buyScore": 78,
       "riskScore": -3, "createdAt": 1718160000000}],
    "intradaySnapshots": [{"t": 1, "any": [1, 2]}],
    "volumePricePool": [
      {"code": "300750", "name": "300750", "signalId": "volume-breakout", "label": "volume-breakout",
       "className": "flat", "tone": "neutral", "evidence": "", "source": "", "industry": "",
       "leaderTags": ["龙头", "a", "b", "c", "d", "e"], "boardCount": 2, "updatedAt": 1}],
    "volumePriceAlerts": [
      {"code": "300750", "name": "300750", "signalId": "volume-down", "label": "volume-down",
       "className": "flat", "message": "缩量", "createdAt": 1718160000000, "seen": true},
      {"code": "300750", "name": "300750", "signalId": "volume-down", "label": "volume-down",
       "className": "flat", "message": "", "createdAt": 1718160090000, "seen": false}],
    "volumePriceSettings": {"enabled": true, "browserNotification": false, "quietMinutes": 240,
                            "signalIds": ["volume-down"]},
    "volumePriceValidation": [
      {"createdAt": 1718160000000, "sampleStocks": 500, "horizons": [1, 3, 5, 10], "groups": [
        {"id": "volume-breakout", "label": "volume-breakout", "tone": "neutral", "samples": 9999,
         "byHorizon": {"3": {"samples": 10, "winRate": 55.5, "avgReturn": 1.0, "avgAdverse": -2.0,
                             "avgFavorable": 3.46}}}]}],
    "stockPools": [
      {"id": "my-pool-1", "name": "核心池", "description": "", "sourceType": "custom", "createdAt": 0,
       "updatedAt": 12, "members": [
         {"code": "000001", "name": "000001", "industry": "银行", "source": "手动", "addedAt": 0}]},
      {"id": "p2", "name": "P2", "description": "", "sourceType": "limit-up", "createdAt": 0,
       "updatedAt": 0, "members": []}],
    "tradePlans": [
      {"id": "plan-1", "code": "600519", "name": "600519", "source": "", "signalId": "", "strategyId": "",
       "strategyVersionId": "", "strategyName": "", "signalDate": "", "side": "buy", "confidence": 100.0,
       "invalidationText": "", "reason": "突破", "entryRange": "", "invalidationPrice": "",
       "targetPrice": "", "status": "观察", "note": "", "createdAt": -7, "updatedAt": 0}],
    "quantRiskIndustryOverrides": {"600519": "酿酒"},
    "quantRiskIndustryAutofill": {}
  })");
  EXPECT_EQ(dump_json(normalize_dashboard_state(input), {.pretty = true}),
            dump_json(expected, {.pretty = true}));
}

Json board(int i) {
  return Json{{"type", "sector"}, {"code", "BK" + std::to_string(i)}, {"name", "n"}};
}

TEST(NormalizeDashboardState, CapsStopTheScan) {
  Json boards = Json::array();
  for (int i = 0; i < 600; ++i) boards.push_back(board(i));
  Json industries = Json::object();
  for (int i = 0; i < 600; ++i) industries[std::to_string(100000 + i)] = "银行";
  Json state = normalize_dashboard_state(
      Json{{"watchList", boards}, {"quantRiskIndustryAutofill", industries}});
  ASSERT_EQ(state["watchList"].size(), 500u);
  EXPECT_EQ(state["watchList"][499]["code"], "BK499");
  ASSERT_EQ(state["quantRiskIndustryAutofill"].size(), 500u);
  EXPECT_FALSE(state["quantRiskIndustryAutofill"].contains("100500"));
}

TEST(NormalizeDashboardState, VolumePriceSettingsRules) {
  struct Case {
    Json settings;
    bool enabled;
    long long quiet_minutes;
  };
  const Case cases[] = {
      {Json::object(), true, 30},
      {{{"enabled", nullptr}, {"quietMinutes", 1}}, false, 5},
      {{{"enabled", "false"}, {"quietMinutes", 999}}, true, 240},
      {{{"enabled", 0}, {"quietMinutes", "abc"}}, false, 30},
      {{{"quietMinutes", " 45.9 "}}, true, 45},
  };
  for (const Case& c : cases) {
    Json settings = normalize_dashboard_state(Json{{"volumePriceSettings", c.settings}})["volumePriceSettings"];
    EXPECT_EQ(settings["enabled"], c.enabled) << c.settings.dump();
    EXPECT_EQ(settings["quietMinutes"], c.quiet_minutes) << c.settings.dump();
  }
}

TEST(DashboardStateCounts, NamesTheSixLists) {
  Json state = default_dashboard_state();
  state["intradaySnapshots"] = Json::array({Json::object(), Json::object()});
  EXPECT_EQ(dashboard_state_counts(state),
            "watchList=0, stockWatchList=0, stockSignalHistory=0, snapshots=2, pool=0, plans=0");
}

}  // namespace
}  // namespace quorvane::stores
