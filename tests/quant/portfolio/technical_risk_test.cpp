#include <fmt/format.h>
#include <gtest/gtest.h>

#include <numeric>

#include "common/error.h"
#include "portfolio_fixture.h"
#include "quant/portfolio/position_market_data.h"
#include "quant/portfolio/technical_indicators.h"
#include "quant/portfolio/technical_risk.h"

namespace quorvane::quant::portfolio {
namespace {

using testing::days;
using testing::PortfolioTest;

TEST(TechnicalIndicators, MacdFollowsTheExponentialAverages) {
  EXPECT_TRUE(technical_macd({}).dif.empty());
  // After 10 then 23: EMA12 = 12, EMA26 = 296/27, so DIF = 28/27 and DEA = 28/135.
  const std::vector<double> closes = {10.0, 23.0};
  const MacdSeries macd = technical_macd(closes);
  ASSERT_EQ(macd.dif.size(), 2u);
  EXPECT_EQ(macd.dif[0], 0.0);
  EXPECT_NEAR(macd.dif[1], 28.0 / 27.0, 1e-12);
  EXPECT_NEAR(macd.dea[1], 28.0 / 135.0, 1e-12);
  EXPECT_NEAR(macd.hist[1], 224.0 / 135.0, 1e-12);
}

TEST(TechnicalIndicators, KdjAndWilliamsLookOnlyAtTheirWindow) {
  const std::vector<double> highs = {10, 20, 12};
  const std::vector<double> lows = {8, 9, 10};
  const std::vector<double> closes = {9, 15, 11};
  const KdjSeries kdj = technical_kdj(highs, lows, closes, 2);
  const std::vector<double> wr = technical_wr(highs, lows, closes, 2);
  // Bar 2 spans bars 1..2 (high 20, low 9); the low 8 of bar 0 has left the window.
  const double rsv1 = (15.0 - 8.0) / 12.0 * 100.0;
  const double rsv2 = (11.0 - 9.0) / 11.0 * 100.0;
  const double k1 = (100.0 + rsv1) / 3.0;
  const double k2 = (2.0 * k1 + rsv2) / 3.0;
  EXPECT_NEAR(kdj.k[2], k2, 1e-12);
  EXPECT_NEAR(wr[2], (20.0 - 11.0) / 11.0 * -100.0, 1e-12);

  // A flat window: RSV 50 keeps K, D and J at 50; Williams %R is -50.
  const std::vector<double> flat = {5, 5, 5};
  const KdjSeries flat_kdj = technical_kdj(flat, flat, flat);
  EXPECT_EQ(flat_kdj.k.back(), 50.0);
  EXPECT_EQ(flat_kdj.j.back(), 50.0);
  EXPECT_EQ(technical_wr(flat, flat, flat).back(), -50.0);
}

TEST(RiskVerdict, ScoreLevelSideAndTrendFollowTheTables) {
  struct Case {
    int sell, buy, score;
    const char *level, *side, *trend;
  };
  const Case cases[] = {
      {18, 10, 14, "low", "hold", "neutral"},    // 14.5 rounds to the even 14
      {40, 10, 36, "medium", "sell", "weak"},    // 36.5 rounds to the even 36
      {0, 65, 0, "low", "buy", "bullish"},       // never below 0
      {112, 0, 100, "high", "sell", "bearish"},  // never above 100
      {55, 60, 35, "medium", "hold", "weak"},    // medium, but more buy than sell evidence
      {30, 40, 16, "low", "hold", "neutral"},    // buy >= 35 needs sell < 30
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sell) + "/" + std::to_string(c.buy));
    const RiskVerdict v = risk_verdict(c.sell, c.buy);
    EXPECT_EQ(v.score, c.score);
    EXPECT_EQ(v.level, c.level);
    EXPECT_EQ(v.signal_side, c.side);
    EXPECT_EQ(v.trend_state, c.trend);
  }
}

class TechnicalRiskMapTest : public PortfolioTest {};

TEST_F(TechnicalRiskMapTest, ThirtyBarsAreNeededAndEachCodeIsComputedOnce) {
  store_bars("600000", days(29), std::vector<double>(29, 10.0));
  store_bars("600001", days(30), std::vector<double>(30, 10.0));
  const auto map = technical_risk_map(connection(), {"600001", " ", "600000", "sh600001"});
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, "600000");
  EXPECT_EQ(dump_json(map.at("600000")),
            R"({"available":false,"code":"600000","date":"","level":"unknown","score":0,)"
            R"("signalSide":"hold","trendState":"data_pending",)"
            R"("summary":"本地K线不足30根，暂不生成技术面风控结论","indicators":{},"evidence":[]})");

  // A flat stock: every rule group stays quiet except W&R's normal zone.
  EXPECT_EQ(dump_json(map.at("600001")),
            R"({"available":true,"code":"600001","date":"2024-01-30","level":"low","score":0,)"
            R"("signalSide":"hold","trendState":"neutral","summary":"技术面未触发明显风险",)"
            R"("sellScore":0,"buyScore":0,"indicators":{"close":10.0,"ma5":10.0,"ma10":10.0,)"
            R"("ma20":10.0,"ma60":null,"macdDif":0.0,"macdDea":0.0,"macdHist":0.0,"kdjK":50.0,)"
            R"("kdjD":50.0,"kdjJ":50.0,"wr14":-50.0,"volumeRatio20":1.0,"return20Pct":0.0,)"
            R"("drawdown20Pct":-4.76,"range20Low":9.5,"range20High":10.5},"evidence":[)"
            R"({"type":"wr","level":"low","side":"hold","text":"W&R位于常态区 -50.00","score":0}]})");

  EXPECT_THROW(technical_risk_map(connection(), {"60000X"}), Error);
  EXPECT_TRUE(technical_risk_map(connection(), {}).empty());
}

TEST_F(TechnicalRiskMapTest, HighVolumeBreakBelowMa20FiresTheSellRules) {
  const auto dates = days(30);
  std::vector<double> closes(30);
  std::iota(closes.begin(), closes.end(), 10.0);  // a steady rise ...
  closes.back() = 20.0;                           // ... broken by a fall below MA20
  for (std::size_t i = 0; i + 1 < dates.size(); ++i) store_bar("600000", dates[i], closes[i]);
  store_bar("600000", dates.back(), closes.back(), "浦发银行", "eastmoney", 4000.0);

  const Json snapshot = technical_risk_map(connection(), {"600000"}).at("600000");
  const double ma20 = std::accumulate(closes.end() - 20, closes.end(), 0.0) / 20.0;
  ASSERT_LT(closes.back(), ma20);
  Json rows = Json::object();
  for (const Json& row : snapshot["evidence"]) rows[row["type"].get<std::string>()] = row;
  EXPECT_EQ(rows["trend"]["text"], "收盘价跌破MA20，价格20.00 / MA20 " + fmt::format("{:.2f}", ma20));
  // Volume ratio: 4000 over the 20-bar mean (19 x 1000 + 4000) / 20.
  EXPECT_EQ(rows["volume"]["text"], "放量下跌，量比20日均量 3.48 倍");
  EXPECT_EQ(rows["volume"]["level"], "high");
  EXPECT_EQ(rows["macd"]["side"], "sell");
  EXPECT_GE(snapshot["sellScore"].get<int>(), 18 + 18 + 15);
  EXPECT_EQ(snapshot["level"], "high");
  EXPECT_EQ(snapshot["signalSide"], "sell");
  EXPECT_EQ(snapshot["trendState"], "bearish");
}

TEST_F(TechnicalRiskMapTest, AnUnreadableHighCountsAsTheClose) {
  store_bars("600000", days(30), std::vector<double>(30, 10.0));
  store_bar("600000", "2024-01-30", 12.0);
  connection().exec("UPDATE daily_bars SET high = 'n/a' WHERE date = '2024-01-30'");
  const Json indicators = technical_risk_map(connection(), {"600000"}).at("600000")["indicators"];
  EXPECT_EQ(indicators["range20High"], 12.0);
  EXPECT_EQ(indicators["drawdown20Pct"], 0.0);
}

}  // namespace
}  // namespace quorvane::quant::portfolio
