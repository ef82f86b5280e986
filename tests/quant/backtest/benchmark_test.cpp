#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "quant/backtest/buy_hold_benchmark.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {
namespace {

// Consecutive calendar days from 2024-01-01, as text and as the bars' day numbers.
struct Series {
  std::vector<std::string> dates;
  std::vector<DatedClose> bars;
};

Series series(const std::vector<double>& closes, int first_day = 1) {
  Series s;
  s.dates.reserve(closes.size());
  for (std::size_t i = 0; i < closes.size(); ++i) {
    const int day = first_day + static_cast<int>(i);
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02d-%02d", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
    s.dates.emplace_back(text);
  }
  for (std::size_t i = 0; i < closes.size(); ++i) {
    s.bars.push_back({*warehouse::day_number(s.dates[i]), closes[i]});
  }
  return s;
}

TEST(BuyHoldBenchmark, TwoBarsDocument) {
  const Series s = series({10.0, 11.0});
  EXPECT_EQ(dump_json(buy_hold_benchmark(s.bars, 100000.0)),
            R"({"name":"买入持有","totalReturnPct":10.0,"maxDrawdownPct":0.0,)"
            R"("annualizedReturnPct":1.2833055803133894e+17,"finalEquity":110000.0,)"
            R"("startDate":"2024-01-01","endDate":"2024-01-02",)"
            R"("equityCurve":[{"date":"2024-01-01","equity":100000.0,"close":10.0,"position":1},)"
            R"({"date":"2024-01-02","equity":110000.0,"close":11.0,"position":1}]})");
}

TEST(BuyHoldBenchmark, EmptyDocumentBelowTwoPricedBars) {
  const Series s = series({0.0, 12.5, -1.0});
  EXPECT_EQ(dump_json(buy_hold_benchmark(s.bars, 5000.004)),
            R"({"name":"买入持有","totalReturnPct":0.0,"maxDrawdownPct":0.0,)"
            R"("annualizedReturnPct":0.0,"finalEquity":5000.0,"startDate":"2024-01-02",)"
            R"("endDate":"2024-01-02","equityCurve":[]})");
}

TEST(BuyHoldBenchmark, ReturnsTheLast260PointsButMeasuresAll) {
  std::vector<double> closes(300, 10.0);
  closes[1] = 20.0;  // the only peak, outside the returned window
  const Series s = series(closes);
  const Json doc = buy_hold_benchmark(s.bars, 1000.0);
  EXPECT_EQ(doc["equityCurve"].size(), 260u);
  EXPECT_EQ(doc["maxDrawdownPct"], 50.0);
  EXPECT_EQ(doc["startDate"], s.dates.front());
}

TEST(MarketBuyHoldBenchmark, LateStarterCountsAsOneUntilItsFirstBar) {
  const Series early = series({10.0, 11.0, 12.0});
  const Series late = series({20.0, 30.0}, 2);
  const Series short_lived = series({5.0});  // fewer than 2 bars: left out
  const Json doc = market_buy_hold_benchmark({early.bars, late.bars, short_lived.bars}, 1000.0);
  EXPECT_EQ(doc["symbolCount"], 2);
  EXPECT_EQ(doc["startDate"], "2024-01-01");
  EXPECT_EQ(doc["endDate"], "2024-01-03");
  const Json& curve = doc["equityCurve"];
  ASSERT_EQ(curve.size(), 3u);
  EXPECT_EQ(curve[0]["equity"], 1000.0);  // (1.0 + 1.0) / 2
  EXPECT_EQ(curve[1]["equity"], 1050.0);  // (1.1 + 1.0) / 2
  EXPECT_EQ(curve[2]["equity"], 1350.0);  // (1.2 + 1.5) / 2
  EXPECT_EQ(dump_json(curve[2]), R"({"date":"2024-01-03","equity":1350.0,"positions":2})");
  EXPECT_EQ(doc["totalReturnPct"], 35.0);
}

TEST(MarketBuyHoldBenchmark, EndedStockKeepsItsLastRatio) {
  const Series ended = series({10.0, 5.0});
  const Series running = series({10.0, 10.0, 10.0, 20.0});
  const Json doc = market_buy_hold_benchmark({ended.bars, running.bars}, 100.0);
  EXPECT_EQ(doc["equityCurve"][3]["equity"], 125.0);  // (0.5 + 2.0) / 2
  EXPECT_EQ(doc["maxDrawdownPct"], 25.0);
}

TEST(MarketBuyHoldBenchmark, EmptyDocument) {
  EXPECT_EQ(dump_json(market_buy_hold_benchmark({}, 100000.0)),
            R"({"name":"等权买入持有","totalReturnPct":0.0,"maxDrawdownPct":0.0,)"
            R"("annualizedReturnPct":0.0,"finalEquity":100000.0,"symbolCount":0,)"
            R"("startDate":"","endDate":"","equityCurve":[]})");
}

TEST(AttachBacktestBenchmark, AddsTheFiveKeysInOrder) {
  const Series s = series({10.0, 11.0, 9.9, 12.0});
  Json result = {{"totalReturnPct", 12.5}};
  const double excess =
      attach_backtest_benchmark(result, buy_hold_outcome(s.bars, 1000.0), 12.5);
  EXPECT_EQ(excess, -7.5);
  result["benchmark"] = result["benchmark"]["name"];  // the document itself is tested above
  EXPECT_EQ(dump_json(result),
            R"({"totalReturnPct":12.5,"benchmark":"买入持有","benchmarkName":"买入持有",)"
            R"("benchmarkReturnPct":20.0,"benchmarkMaxDrawdownPct":10.0,"excessReturnPct":-7.5})");
}

}  // namespace
}  // namespace quorvane::quant::backtest
