#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/service/signal_requests.h"
#include "quant/signals/signal_fixture.h"
#include "quant/signals/signal_options.h"
#include "quant/signals/signal_performance.h"
#include "quant/signals/signal_store.h"

namespace quorvane::quant::signals {
namespace {

using testing::day;
using testing::Ohlc;

TEST(PerformanceOptionsTest, HorizonsAreCleaned) {
  const std::vector<std::pair<Json, std::vector<int>>> cases = {
      {Json::array({0, 5, 5, 100, "x"}), {1, 5, 60}},
      {"5", {1, 3, 5, 10}},
      {Json::array(), {1, 3, 5, 10}},
      {Json::array({"3.7", 2.2, 9, 8, 7, 6, 5, 4, 3, 2, 1}), {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& [horizons, expected] : cases) {
    EXPECT_EQ(read_performance_options(Json{{"horizons", horizons}}).horizons, expected)
        << horizons;
  }
  EXPECT_EQ(read_performance_options(Json{{"limit", 9999}}).limit, 500);
  EXPECT_EQ(read_performance_options(Json{{"limit", "x"}}).limit, 200);
  EXPECT_EQ(read_performance_options(Json{{"limit", 0}}).limit, 1);
}

// Entry close 10.00, then highs up to 11.00, lows down to 9.50 and 10.40 at the horizon of 3.
std::vector<warehouse::StoredBar> outcome_rows(double last_close = 10.4) {
  const std::vector<Ohlc> prices = {
      {10, 10, 10, 10}, {10.2, 11.0, 10.1, 10.8}, {10.5, 10.6, 9.5, 9.9}, {10, 10.5, 9.8, last_close}};
  std::vector<warehouse::StoredBar> bars;
  for (std::size_t i = 0; i < prices.size(); ++i) {
    warehouse::StoredBar bar;
    bar.date = day(static_cast<int>(i));
    bar.open = prices[i].open;
    bar.high = prices[i].high;
    bar.low = prices[i].low;
    bar.close = prices[i].close;
    bars.push_back(bar);
  }
  return bars;
}

warehouse::BarColumns outcome_bars(double last_close = 10.4) {
  return warehouse::bar_columns_of(outcome_rows(last_close));
}

TEST(SignalOutcomeTest, BuyAndSellFigures) {
  const auto bars = outcome_bars();
  const auto buy = signal_outcome_for_horizon("buy", day(0), bars, 3);
  ASSERT_TRUE(buy);
  EXPECT_EQ(dump_json(buy->to_json()),
            R"({"horizon":3,"date":"2024-01-04","entryClose":10.0,"exitClose":10.4,"returnPct":4.0,)"
            R"("directionReturnPct":4.0,"mfePct":10.0,"maePct":-5.0,"hit":true})");
  const auto sell = signal_outcome_for_horizon("sell", day(0), bars, 3);
  ASSERT_TRUE(sell);
  EXPECT_EQ(sell->return_pct, 4.0);
  EXPECT_EQ(sell->direction_return_pct, -4.0);
  EXPECT_EQ(sell->mfe_pct, 5.0);
  EXPECT_EQ(sell->mae_pct, -10.0);
  EXPECT_FALSE(sell->hit);
  // Any other side counts as a buy; a flat outcome is no hit.
  EXPECT_TRUE(signal_outcome_for_horizon("hold", day(0), bars, 3)->hit);
  EXPECT_FALSE(signal_outcome_for_horizon("buy", day(0), outcome_bars(10.0), 3)->hit);
}

TEST(SignalOutcomeTest, NeedsTheEntryBarAndEnoughLaterBars) {
  const auto bars = outcome_bars();
  EXPECT_FALSE(signal_outcome_for_horizon("buy", day(3), bars, 1));  // on the last bar
  EXPECT_FALSE(signal_outcome_for_horizon("buy", day(9), bars, 1));  // after the last bar
  EXPECT_TRUE(signal_outcome_for_horizon("buy", day(1), bars, 2));
  EXPECT_FALSE(signal_outcome_for_horizon("buy", day(1), bars, 3));
  // A date between bars enters at the next bar; dates compare as their text.
  EXPECT_EQ(signal_outcome_for_horizon("buy", "2023-12-31", bars, 1)->entry_close, 10.0);
  EXPECT_EQ(signal_outcome_for_horizon("buy", day(0) + "T09:30", bars, 1)->entry_close, 10.8);
  auto zero_entry = outcome_rows();
  zero_entry[0].close = 0.0;
  EXPECT_FALSE(signal_outcome_for_horizon("buy", day(0), warehouse::bar_columns_of(zero_entry), 1));
}

class SignalPerformanceTest : public testing::SignalDatabase {
 protected:
  void signal(const std::string& id, const std::string& code, const std::string& date,
              const std::string& side, const std::string& created_at) {
    connection_
        .prepare("INSERT INTO signals VALUES (?1, 'stgv_a', 'ds', ?2, '测试股', ?3, ?4, "
                 "'confirmed', 70.0, '[]', '{}', ?5, ?6)")
        .bind_all(id, code, date, side, date, created_at)
        .run();
  }
  Json performance(const Json& options, const std::string& strategy_id = "") {
    return signal_performance_summary(connection_, strategy_id, read_performance_options(options),
                                      "2024-01-01");
  }
};

TEST_F(SignalPerformanceTest, SummarisesHorizonsOverBuyAndSellSignals) {
  std::vector<Ohlc> prices(13, Ohlc{10, 10, 10, 10});
  const auto later = outcome_rows();
  for (std::size_t i = 1; i < later.size(); ++i) {
    prices[i] = {later[i].open, later[i].high, later[i].low, later[i].close};
  }
  store_bars("600000", prices);
  connection_.exec(
      "INSERT INTO strategy_versions VALUES ('stgv_a', 'stg_a', 1, '策略A', '{}', 't', 1)");
  signal("sig_buy", "600000", day(0), "buy", "2024-02-01T10:00:00");
  signal("sig_sell", "600000", day(0), "sell", "2024-02-01T09:00:00");
  signal("sig_hold", "600000", day(0), "hold", "2024-02-01T11:00:00");
  signal("sig_late", "600000", day(10), "buy", "2024-02-01T08:00:00");  // 2 bars after it

  const Json result = performance({{"horizons", {3, 1}}}, "stg_a");
  EXPECT_EQ(result["signalCount"], 3);
  EXPECT_EQ(result["evaluatedCount"], 3);
  EXPECT_EQ(result["skippedCount"], 0);
  EXPECT_EQ(dump_json(result["summary"][1]),
            R"({"horizon":3,"sampleCount":2,"hitRatePct":50.0,"avgDirectionReturnPct":0.0,)"
            R"("avgReturnPct":4.0,"avgMfePct":7.5,"avgMaePct":-7.5})");
  EXPECT_EQ(result["summary"][0]["sampleCount"], 3);
  ASSERT_EQ(result["rows"].size(), 3u);
  EXPECT_EQ(result["rows"][0]["id"], "sig_buy");
  EXPECT_EQ(result["rows"][0]["strategyName"], "策略A");
  EXPECT_EQ(result["rows"][0]["state"], "confirmed");
  EXPECT_EQ(result["rows"][2]["outcomes"].size(), 1u);  // the late signal: horizon 1 only
  EXPECT_EQ(result["rows"][2]["outcomes"][0]["horizon"], 1);

  const Json skipped = performance({{"horizons", {5}}});
  EXPECT_EQ(skipped["strategyId"], "");
  EXPECT_EQ(skipped["evaluatedCount"], 2);
  EXPECT_EQ(skipped["skippedCount"], 1);
}

TEST_F(SignalPerformanceTest, WithoutSignalsEveryHorizonIsZero) {
  signal("sig_hold", "600000", day(0), "hold", "2024-02-01T11:00:00");
  EXPECT_EQ(
      dump_json(performance(Json::object(), "stg_none")),
      R"({"ok":true,"strategyId":"stg_none","horizons":[1,3,5,10],"signalCount":0,"evaluatedCount":0,)"
      R"("skippedCount":0,"summary":[)"
      R"({"horizon":1,"sampleCount":0,"hitRatePct":0.0,"avgDirectionReturnPct":0.0,"avgReturnPct":0.0,"avgMfePct":0.0,"avgMaePct":0.0},)"
      R"({"horizon":3,"sampleCount":0,"hitRatePct":0.0,"avgDirectionReturnPct":0.0,"avgReturnPct":0.0,"avgMfePct":0.0,"avgMaePct":0.0},)"
      R"({"horizon":5,"sampleCount":0,"hitRatePct":0.0,"avgDirectionReturnPct":0.0,"avgReturnPct":0.0,"avgMfePct":0.0,"avgMaePct":0.0},)"
      R"({"horizon":10,"sampleCount":0,"hitRatePct":0.0,"avgDirectionReturnPct":0.0,"avgReturnPct":0.0,"avgMfePct":0.0,"avgMaePct":0.0}],)"
      R"("rows":[],"note":"后验跟踪按信号日收盘价与后续本地日K计算，买入信号看上涨，卖出风险看后续下跌或避险效果。"})");
}

TEST_F(SignalPerformanceTest, StoredSignalWithABadCodeFails) {
  signal("sig_bad", "12", day(0), "buy", "2024-02-01T11:00:00");
  EXPECT_THROW(performance(Json::object()), Error);
}

}  // namespace
}  // namespace quorvane::quant::signals
