#include <gtest/gtest.h>

#include <string>

#include "common/json.h"
#include "quant/research/scores.h"
#include "quant/research/parameter_grid.h"

namespace quorvane::quant::research {
namespace {

TEST(ParameterGrid, CleansPathsAndValues) {
  const std::string long_text(90, 'x');
  const Json grid = parse_json(R"({" risk.stopLossPct ":[0.05,1,0.1234567],"":[1],)"
                               R"("flag":true,"empty":[],"blank":["  ",null],)"
                               R"("text":[" a ",")" + long_text + R"("],)"
                               R"("many":[1,2,3,4,5,6,7,8,9,10,11,12,13]})");
  const Json cleaned = clean_parameter_grid(grid);
  EXPECT_EQ(dump_json(cleaned),
            R"({"risk.stopLossPct":[0.05,1.0,0.123457],"flag":[true],)"
            R"("text":["a",")" + std::string(80, 'x') + R"("],)"
            R"("many":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0]})");
}

TEST(ParameterGrid, PathsThatTrimAlikeKeepTheFirstPlaceAndTheLastValues) {
  const Json grid = parse_json(R"({"a":[1],"b":[null],"c":[true]," a ":[2],"c ":[],"\u3000b":[3]})");
  EXPECT_EQ(dump_json(clean_parameter_grid(grid)), R"({"a":[2.0],"c":[true],"b":[3.0]})");
}

TEST(ParameterGrid, DefaultGridsByKind) {
  EXPECT_EQ(dump_json(parameter_grid(false, nullptr)),
            R"({"entry.volume_ratio_20":[1.05,1.2,1.35],"risk.stopLossPct":[0.05,0.08,0.12],)"
            R"("risk.positionRatio":[0.15,0.25]})");
  EXPECT_EQ(dump_json(parameter_grid(true, "not an object")),
            R"({"parameters.buy_score":[68.0,72.0,76.0],)"
            R"("parameters.volume_confirm_ratio":[1.2,1.35,1.5],)"
            R"("parameters.stop_loss_pct":[0.05,0.07]})");
  EXPECT_EQ(dump_json(parameter_grid(false, Json::object())), "{}");
}

TEST(ParameterCombinations, FirstPathVariesSlowestAndStopsAtTheCap) {
  const std::vector<Json> combos = parameter_combinations(parameter_grid(false, nullptr), 12);
  ASSERT_EQ(combos.size(), 12u);
  EXPECT_EQ(dump_json(combos[0]),
            R"({"entry.volume_ratio_20":1.05,"risk.stopLossPct":0.05,"risk.positionRatio":0.15})");
  EXPECT_EQ(dump_json(combos[1]),
            R"({"entry.volume_ratio_20":1.05,"risk.stopLossPct":0.05,"risk.positionRatio":0.25})");
  EXPECT_EQ(dump_json(combos[6]),
            R"({"entry.volume_ratio_20":1.2,"risk.stopLossPct":0.05,"risk.positionRatio":0.15})");
  for (const Json& combo : combos) EXPECT_NE(combo["entry.volume_ratio_20"], 1.35);

  const std::vector<Json> none = parameter_combinations(Json::object(), 12);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(dump_json(none[0]), "{}");
  EXPECT_EQ(parameter_combinations(parameter_grid(false, nullptr), 48).size(), 18u);
}

TEST(ParameterCombinations, ManyOneValuePathsMakeOneCombination) {
  constexpr std::size_t kPaths = 50'000;
  Json grid = Json::object();
  Json::object_t::Container& paths = grid.get_ref<Json::object_t&>();
  for (std::size_t i = 0; i < kPaths; ++i) paths.emplace_back("risk.p" + std::to_string(i), Json::array({1}));
  const std::vector<Json> combos = parameter_combinations(clean_parameter_grid(grid), 48);
  ASSERT_EQ(combos.size(), 1u);
  ASSERT_EQ(combos[0].size(), kPaths);
  EXPECT_EQ(combos[0].items().begin().key(), "risk.p0");
  EXPECT_EQ(combos[0]["risk.p49999"], 1.0);
}

// A backtest that ran, with the figures the score reads.
backtest::BacktestResult ran(bool market, double total, double excess, double drawdown,
                             double sharpe, double profit_factor, long long closed,
                             long long traded) {
  backtest::BacktestResult result;
  result.ok = true;
  result.market = market;
  result.figures.total_return_pct = total;
  result.figures.excess_return_pct = excess;
  result.figures.max_drawdown_pct = drawdown;
  result.figures.sharpe = sharpe;
  result.figures.profit_factor = profit_factor;
  result.figures.closed_trade_count = closed;
  result.figures.traded_symbol_count = traded;
  return result;
}

TEST(BacktestScore, ObjectivesAndPenalties) {
  const backtest::BacktestResult good = ran(true, 10.0, 4.0, -6.0, 1.2, 7.5, 5, 4);
  struct Case {
    const char* objective;
    double expected;
  };
  const Case cases[] = {
      {"return", 10.0 + 0.55 * 4.0 - 0.35 * 6.0},
      {"drawdown", 0.45 * 4.0 + 0.35 * 10.0 - 1.15 * 6.0 + 4 * 1.2},
      {"balanced", 0.45 * 10.0 + 0.85 * 4.0 - 0.7 * 6.0 + 5 * 1.2 + 1.5 * 5.0},
      {"anything", 0.45 * 10.0 + 0.85 * 4.0 - 0.7 * 6.0 + 5 * 1.2 + 1.5 * 5.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(backtest_score(good, c.objective), c.expected, 1e-9) << c.objective;
  }

  // One closed trade on two stocks in a market run loses 16 + 5 points.
  const backtest::BacktestResult thin = ran(true, 0, 0, 0, 0, 0, 1, 2);
  EXPECT_EQ(backtest_score(thin, "balanced"), -21.0);
  backtest::BacktestResult thin_stock = thin;
  thin_stock.market = false;
  EXPECT_EQ(backtest_score(thin_stock, "balanced"), -16.0);

  EXPECT_EQ(backtest_score(backtest::BacktestResult{}, "balanced"), -9999.0);
  EXPECT_EQ(backtest_score(ran(false, 0, 0, 0, 0.123456, 0, 3, 0), "drawdown"), 0.4938);
}

}  // namespace
}  // namespace quorvane::quant::research
