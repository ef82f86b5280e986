#include <gtest/gtest.h>

#include <vector>

#include "common/json.h"
#include "quant/backtest/backtest_metrics.h"
#include "quant/backtest/backtest_records.h"

namespace quorvane::quant::backtest {
namespace {

std::vector<EquityPoint> curve(const std::vector<std::pair<std::string, double>>& values,
                               long long held = 0) {
  std::vector<EquityPoint> points;
  for (const auto& [date, equity] : values) points.push_back({date, equity, 0.0, 0.0, held});
  return points;
}

TradeRecord sell_with_pnl(double pnl) {
  TradeRecord trade;
  trade.side = "sell";
  trade.pnl = pnl;
  return trade;
}

TEST(MaxDrawdown, TracksTheRunningPeak) {
  const std::vector<double> series = {100, 120, 90, 130};
  EXPECT_DOUBLE_EQ(max_drawdown(series), 0.25);
  EXPECT_DOUBLE_EQ(max_drawdown(std::vector<double>{}), 0.0);
  EXPECT_DOUBLE_EQ(max_drawdown(std::vector<double>{1, 2, 3}), 0.0);
  EXPECT_DOUBLE_EQ(max_drawdown(std::vector<double>{0, 0, 10, 5}), 0.5);
}

TEST(BacktestMetrics, FlatCurveWithoutTradesIsAllZero) {
  const auto points = curve({{"2024-01-02", 1000.0}, {"2024-01-03", 1000.0}, {"2024-01-04", 1000.0}});
  const BacktestMetrics m = backtest_metrics(points, 1000.0, {});
  EXPECT_EQ(m.annualized_return_pct, 0.0);
  EXPECT_EQ(m.sharpe, 0.0);
  EXPECT_EQ(m.profit_factor, 0.0);
  EXPECT_EQ(m.exposure_pct, 0.0);
}

TEST(BacktestMetrics, EmptyCurveOrNoCashGivesZeros) {
  const auto points = curve({{"2024-01-02", 1000.0}, {"2024-01-03", 1100.0}}, 1);
  const std::vector<TradeRecord> trades = {sell_with_pnl(5.0)};
  for (const BacktestMetrics& m :
       {backtest_metrics({}, 1000.0, trades), backtest_metrics(points, 0.0, trades)}) {
    EXPECT_EQ(m.annualized_return_pct, 0.0);
    EXPECT_EQ(m.profit_factor, 0.0);
    EXPECT_EQ(m.exposure_pct, 0.0);
  }
}

TEST(BacktestMetrics, ProfitFactorCases) {
  struct Case {
    std::vector<double> pnls;
    double expected;
  };
  const Case cases[] = {
      {{10.0, 3.0}, 99.0},    // only winners
      {{10.0, -2.0}, 5.0},
      {{-4.0}, 0.0},
      {{1000.0, -1.0}, 99.0},  // capped
  };
  const auto points = curve({{"2024-01-02", 1.0}});
  for (const Case& c : cases) {
    std::vector<TradeRecord> trades;
    trades.push_back(TradeRecord{});  // a buy without pnl counts as 0
    for (double pnl : c.pnls) trades.push_back(sell_with_pnl(pnl));
    EXPECT_EQ(backtest_metrics(points, 1.0, trades).profit_factor, c.expected);
  }
}

TEST(BacktestMetrics, AnnualisesOverCalendarDaysAndSharpeOverPeriods) {
  // One year of 365 days, doubling: annualised 100 %.
  auto points = curve({{"2023-01-01", 100.0}, {"2023-07-01", 150.0}, {"2024-01-01", 200.0}});
  points[1].held = 3;
  const BacktestMetrics m = backtest_metrics(points, 100.0, {});
  EXPECT_EQ(m.annualized_return_pct, 100.0);
  EXPECT_EQ(m.exposure_pct, 33.33);
  // returns 0.5 and 1/3: mean 0.41667, sample deviation 0.11785 -> 3.5355 * sqrt(252)
  EXPECT_EQ(m.sharpe, 56.12);

  const auto losing = curve({{"2024-01-01", 100.0}, {"2024-01-02", 0.0}});
  EXPECT_EQ(backtest_metrics(losing, 100.0, {}).annualized_return_pct, -100.0);
}

TEST(TradeDetailSummary, KeepsTheMostRecentTrades) {
  std::vector<TradeRecord> trades(3);
  for (int i = 0; i < 3; ++i) trades[i].date = "2024-01-0" + std::to_string(i + 1);
  Json result = Json::object();
  add_trade_detail_summary(result, trades, 2);
  EXPECT_EQ(result["trades"].size(), 2u);
  EXPECT_EQ(result["trades"][0]["date"], "2024-01-02");
  EXPECT_EQ(result["returnedTradeCount"], 2);
  EXPECT_EQ(result["tradeDetailLimit"], 2);
  EXPECT_EQ(result["tradesTruncated"], true);

  Json floor_one = Json::object();
  add_trade_detail_summary(floor_one, trades, 0);
  EXPECT_EQ(floor_one["tradeDetailLimit"], 1);
  EXPECT_EQ(floor_one["trades"][0]["date"], "2024-01-03");

  Json all = Json::object();
  add_trade_detail_summary(all, trades, 500);
  EXPECT_EQ(all["returnedTradeCount"], 3);
  EXPECT_EQ(all["tradesTruncated"], false);
}

}  // namespace
}  // namespace quorvane::quant::backtest
