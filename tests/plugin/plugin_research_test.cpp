// Plugin strategies in research through the quant service and real workers: an optimisation
// over the plugin default grid, whose values reach the script as its parameters, and a
// walk-forward validation of a plugin market run.
#include <gtest/gtest.h>

#include "plugin_strategy_fixture.h"
#include "quant/research/parameter_grid.h"

namespace quorvane::plugin::testing {
namespace {

// Buys every flat stock with a weight of buy_score percent; the reason names the parameters.
const std::string kWeightScript = R"PY(
def on_bar(context, data):
    p = context.parameters
    signals = []
    for ticker in context.selected_tickers:
        if data[ticker]["position"].get("quantity"):
            continue
        reason = ("b" + str(p.get("buy_score")) + " v" + str(p.get("volume_confirm_ratio"))
                  + " s" + str(p.get("stop_loss_pct")))
        signals.append({"ticker": ticker, "action": "buy", "reason": reason,
                        "target_weight": p.get("buy_score", 50) / 100})
    return signals
)PY";

// A steady rise: a larger position earns more.
std::vector<Ohlc> rising_bars(std::size_t count) {
  std::vector<Ohlc> bars;
  for (std::size_t i = 0; i < count; ++i) {
    const double close = 10.0 + 0.05 * static_cast<double>(i);
    bars.push_back({close, close + 0.02, close - 0.02, close});
  }
  return bars;
}

using PluginResearch = PluginStrategyTest;

TEST_F(PluginResearch, OptimisationRunsTheDefaultGridThroughTheScript) {
  store("600000", rising_bars(60));
  const std::string id = save_plugin(Json::object(), Json::object(), kWeightScript);
  const Json result = service_.optimize_strategy_parameters(
      id, {{"scope", "stock"}, {"code", "600000"}, {"objective", "return"}});
  ASSERT_EQ(result["ok"], true) << result;
  EXPECT_EQ(result["grid"], quant::research::default_parameter_grid(true));
  // 18 combinations, of which the default limit runs the first 12.
  ASSERT_EQ(result["trialCount"], 12) << result["errors"];
  EXPECT_EQ(result["errorCount"], 0);

  // The grid varies the last path fastest: buy_score 72 is trials 7 to 12. Only buy_score
  // changes the outcome, so equal scores keep trial order.
  const Json& trials = result["trials"];
  const std::vector<long long> expected_order = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(trials.size(), expected_order.size());
  for (std::size_t i = 0; i < trials.size(); ++i) {
    EXPECT_EQ(trials[i]["trial"], expected_order[i]) << i;
    EXPECT_EQ(trials[i]["rank"], static_cast<long long>(i + 1));
  }
  EXPECT_GT(trials[0]["totalReturnPct"].get<double>(), trials[6]["totalReturnPct"].get<double>());
  EXPECT_EQ(trials[0]["score"], trials[5]["score"]);
  EXPECT_EQ(dump_json(trials[0]["params"]),
            R"({"parameters.buy_score":72.0,"parameters.volume_confirm_ratio":1.2,)"
            R"("parameters.stop_loss_pct":0.05})");
  EXPECT_EQ(result["best"], trials[0]);

  // The best parameters are validated walk-forward, again through the script.
  const Json& validation = result["validation"];
  ASSERT_EQ(validation["ok"], true) << validation;
  EXPECT_EQ(validation["params"], trials[0]["params"]);
  const Json& train = validation["trainResult"];
  EXPECT_EQ(train["executionRule"], "专业 Python on_bar 收盘确认，下一交易日开盘成交");
  EXPECT_EQ(train["trades"][0]["reason"], "b72.0 v1.2 s0.05（次日开盘成交）");
}

TEST_F(PluginResearch, ValidationSplitsAPluginMarketRun) {
  store("600000", rising_bars(60));
  store("600001", rising_bars(60));
  const std::string id = save_plugin({{"buy_score", 40}}, Json::object(), kWeightScript);
  const Json result = service_.validate_strategy(
      id, {{"trainRatio", 0.5}, {"params", {{"parameters.stop_loss_pct", 0.06}}}});
  ASSERT_EQ(result["ok"], true) << result;
  EXPECT_EQ(result["scope"], "market");
  EXPECT_EQ(dump_json(result["params"]), R"({"parameters.stop_loss_pct":0.06})");
  EXPECT_EQ(result["trainStartDate"], day_after_new_year(0));
  EXPECT_EQ(result["trainEndDate"], day_after_new_year(29));
  EXPECT_EQ(result["testStartDate"], day_after_new_year(30));
  EXPECT_EQ(result["testEndDate"], day_after_new_year(59));

  for (const char* period : {"trainResult", "testResult"}) {
    const Json& run = result[period];
    ASSERT_EQ(run["ok"], true) << period << run;
    EXPECT_EQ(run["executionRule"], "专业 Python on_bar 收盘确认，下一交易日开盘成交") << period;
    EXPECT_EQ(run["symbolCount"], 2) << period;
    // Each period is its own run: both stocks bought on its second date, with the stored
    // parameters and the validated one.
    const Json& trades = run["trades"];
    ASSERT_EQ(trades.size(), 2u) << period << trades;
    const int second_day = std::string(period) == "trainResult" ? 1 : 31;
    for (const Json& trade : trades) {
      EXPECT_EQ(trade["date"], day_after_new_year(second_day)) << period;
      EXPECT_EQ(trade["reason"], "b40 vNone s0.06（次日开盘成交）") << period;
    }
  }
  EXPECT_TRUE(result["overfitRisk"].contains("level"));
}

}  // namespace
}  // namespace quorvane::plugin::testing
