#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "quant/research/date_split.h"
#include "quant/research/scores.h"

namespace quorvane::quant::research {
namespace {

// Consecutive dates 2024-01-01 ... in a 28-day month pattern; order is what matters.
std::vector<std::string> calendar(int count) {
  std::vector<std::string> dates;
  for (int i = 0; i < count; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02d-%02d", 1 + i / 28, 1 + i % 28);
    dates.emplace_back(text);
  }
  return dates;
}

TEST(DateSplit, SplitPositionCases) {
  struct Case {
    int dates;
    DateSplitRequest request;
    std::size_t expected_split;
  };
  const std::vector<std::string> hundred = calendar(100);
  const Case cases[] = {
      {60, {}, 40},                                    // 42 clamped to 40
      {100, {"", "", "", 0.9}, 80},                    // ratio 0.85 -> 85, clamped to 80
      {100, {"", "", "", 0.3}, 50},                    // ratio raised to 0.5
      {100, {"", "", "", 0.7}, 70},                    // the default ratio
      {100, {"", "", "2025-01-01", 0.7}, 70},          // after the last date: 7/10
      {100, {"", "", "2023-01-01", 0.7}, 20},          // before the first date: 0 -> 20
      {100, {"", "", hundred[33], 0.7}, 33},           // the first date on or after it
  };
  for (const Case& c : cases) {
    const std::vector<std::string> dates = calendar(c.dates);
    const DateSplit split = split_calendar(dates, c.request);
    EXPECT_EQ(split.train_start_date, dates.front());
    EXPECT_EQ(split.train_end_date, dates[c.expected_split - 1]) << c.dates;
    EXPECT_EQ(split.test_start_date, dates[c.expected_split]) << c.dates;
    EXPECT_EQ(split.test_end_date, dates.back());
  }
}

TEST(DateSplit, BoundsTheCalendarAndNeedsSixtyDates) {
  const std::vector<std::string> dates = calendar(100);
  const DateSplit split = split_calendar(dates, {dates[10], dates[79], "", kDefaultTrainRatio});
  EXPECT_EQ(split.train_start_date, dates[10]);
  EXPECT_EQ(split.train_end_date, dates[10 + 48]);  // 70 dates * 0.7 = 49
  EXPECT_EQ(split.test_end_date, dates[79]);
  try {
    split_calendar(dates, {dates[41], "", "", kDefaultTrainRatio});  // 59 dates left
    FAIL() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "样本内/样本外验证至少需要约60个交易日");
  }
}

backtest::BacktestResult result(double total_return, double drawdown, int closed) {
  backtest::BacktestResult ran;
  ran.ok = true;
  ran.figures.total_return_pct = total_return;
  ran.figures.max_drawdown_pct = drawdown;
  ran.figures.closed_trade_count = closed;
  return ran;
}

std::string describe(const backtest::BacktestResult& r) {
  return r.ok ? std::to_string(r.figures.total_return_pct) + "/" +
                    std::to_string(r.figures.max_drawdown_pct) + "/" +
                    std::to_string(r.figures.closed_trade_count)
              : "not run";
}

TEST(OverfitRiskLabel, RuleTable) {
  struct Case {
    backtest::BacktestResult train;
    backtest::BacktestResult test;
    const char* level;
    const char* detail_start;
  };
  const Case cases[] = {
      {backtest::BacktestResult{}, result(1, 1, 3), "unknown", "训练段或验证段"},
      {result(1, 1, 3), backtest::BacktestResult{}, "unknown", "训练段或验证段"},
      {result(10, 5, 3), result(-1, 5, 3), "high", "训练段收益为正"},          // rule 2
      {result(5, 5, 3), result(-14, 5, 3), "high", "样本外收益或交易"},        // decay -19
      {result(20, 5, 5), result(15, 5, 1), "high", "样本外收益或交易"},        // 5 then 1 trades
      {result(5, 10, 3), result(4, 20, 3), "medium", "样本外回撤明显抬升"},    // 20 > 18
      {result(5, 4, 3), result(4, 17, 3), "low", "样本外仍有交易"},            // 17 is not > 18
      {result(10, 5, 3), result(2, 5, 2), "low", "样本外仍有交易"},
      {result(10, 5, 3), result(2, 5, 1), "medium", "样本外没有明显失效"},     // rule 6
      {result(10, 5, 4), result(2, 5, 1), "high", "样本外收益或交易"},         // rule 3 first
  };
  for (const Case& c : cases) {
    const Json risk = overfit_risk_label(c.train, c.test);
    EXPECT_EQ(risk["level"], c.level) << describe(c.train) << " / " << describe(c.test);
    EXPECT_EQ(risk["detail"].get<std::string>().rfind(c.detail_start, 0), 0u) << risk.dump();
  }
  EXPECT_EQ(dump_json(overfit_risk_label(result(10, 5, 3), result(-1, 5, 3))),
            R"({"level":"high","label":"过拟合风险高",)"
            R"("detail":"训练段收益为正，但样本外转负，不能直接采用。"})");
}

}  // namespace
}  // namespace quorvane::quant::research
