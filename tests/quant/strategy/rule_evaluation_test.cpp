#include <gtest/gtest.h>

#include "common/error.h"
#include "common/json.h"
#include "quant/strategy/bar_fixture.h"
#include "quant/strategy/condition_text.h"
#include "quant/strategy/rule_evaluation.h"
#include "quant/strategy/strategy_document.h"
#include "quant/strategy/script_engine.h"
#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::quant::strategy {
namespace {

using testing::prepared;

const PositionContext kFlat{};

bool holds(const char* group, const PreparedBars& bars, std::size_t i,
           const PositionContext& context = kFlat) {
  return eval_group(RulePlan::compile(parse_json(group)), bars, i, context);
}

// Closes whose ma5 and ma20 meet: 25 bars where ma5 == ma20 at bar 23 and ma5 > ma20 at 24.
PreparedBars crossing_bars() {
  std::vector<double> closes(25, 10.0);
  closes[24] = 11.0;
  return prepared(closes);
}

TEST(EvalCondition, CrossingsNeedAPreviousBarAndCountEqualityBefore) {
  const PreparedBars bars = crossing_bars();
  EXPECT_TRUE(holds(R"({"cross_up": ["ma5", "ma20"]})", bars, 24));
  EXPECT_FALSE(holds(R"({"cross_up": ["ma5", "ma20"]})", bars, 23));  // equal now: not above
  EXPECT_FALSE(holds(R"({"cross_down": ["ma20", "ma5"]})", bars, 23));
  EXPECT_TRUE(holds(R"({"cross_down": ["ma20", "ma5"]})", bars, 24));
  // A missing previous value (ma20 at 18) makes the crossing false.
  EXPECT_FALSE(holds(R"({"cross_up": ["close", "ma20"]})", bars, 19));

  const PreparedBars rising = prepared({1.0, 5.0});
  EXPECT_FALSE(holds(R"({"cross_up": ["close", "open"]})", rising, 0));
  EXPECT_FALSE(holds(R"({"cross_down": ["open", "close"]})", rising, 0));
}

TEST(EvalCondition, ComparisonsAndMissingOperands) {
  const PreparedBars bars = crossing_bars();
  struct Case {
    const char* group;
    std::size_t index;
    bool expected;
  };
  const Case cases[] = {
      {R"({"gt": ["close", 10.0]})", 24, true},
      {R"({"gte": ["close", 11.0]})", 24, true},
      {R"({"lt": ["close", 11.0]})", 24, false},
      {R"({"lte": ["ma5", "ma20"]})", 23, true},
      {R"({"gt": ["ma20", 0.0]})", 18, false},   // ma20 missing below 20 bars
      {R"({"lt": ["ma20", 1e9]})", 18, false},
      {R"({"gt": ["ma7", 0.0]})", 24, false},    // a name without a field never holds
      {R"({"lt": ["ma7", 1e9]})", 24, false},
      {R"({"gt": ["return_20", -1.0]})", 19, false},
      {R"({"nope": ["close", 1.0]})", 24, false},
      {R"({"any": [{"gt": ["close", 99.0]}, {"gt": ["close", 1.0]}]})", 24, true},
      {R"({"all": [{"gt": ["close", 1.0]}, {"any": [{"gt": ["ma20", 0.0]}]}]})", 18, false},
      {R"({"all": []})", 0, true},
      {R"({"any": []})", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds(c.group, bars, c.index), c.expected) << c.group;
}

TEST(EvalCondition, DrawdownSinceEntryIsZeroWithoutAPosition) {
  const PreparedBars bars = prepared({9.2});
  EXPECT_FALSE(holds(R"({"gte": ["drawdown_since_entry", 0.08]})", bars, 0));
  EXPECT_TRUE(holds(R"({"lte": ["drawdown_since_entry", 0.05]})", bars, 0));
  const PositionContext held{100, 9.5, 10.0};
  const Operand drawdown = compile_operand("drawdown_since_entry");
  EXPECT_DOUBLE_EQ(*operand_value(drawdown, bars, 0, held), 1.0 - 9.2 / 10.0);
  const PositionContext below_close{100, 9.0, 9.0};
  EXPECT_EQ(*operand_value(drawdown, bars, 0, below_close), 0.0);
}

TEST(SignalScore, CountsEveryLeafUnrounded) {
  const PreparedBars bars = crossing_bars();
  const RulePlan plan = RulePlan::compile(parse_json(
      R"({"any": [{"gt": ["close", 1.0]}, {"all": [{"gt": ["close", 2.0]}, {"gt": ["ma250", 0.0]}]}]})"));
  EXPECT_EQ(signal_score(plan, bars, 24, kFlat), 200.0 / 3.0);
  EXPECT_EQ(signal_score(RulePlan::compile(parse_json(R"({"any": []})")), bars, 24, kFlat), 0.0);
}

TEST(ConditionEvidence, DescribesEachLeaf) {
  std::vector<double> volumes(20, 1000.0);
  volumes[19] = 1.5342 * 19000.0 / (20.0 - 1.5342);  // volume / volume_ma20 = 1.5342
  const PreparedBars bars = prepared(std::vector<double>(20, 10.0), volumes);
  const RulePlan plan = RulePlan::compile(
      parse_json(R"({"all": [{"gt": ["volume_ratio_20", 1.2]}, {"cross_up": ["ma5", "ma60"]}]})"));
  const Json evidence = condition_evidence(plan, bars, 19, kFlat);
  ASSERT_EQ(evidence.size(), 2u);
  EXPECT_EQ(dump_json(evidence[0]),
            R"({"operator":"gt","left":"volume_ratio_20","right":1.2,"passed":true,)"
            R"("leftValue":1.5342,"rightValue":1.2,"text":"量能/20日均量 > 1.2，当前 1.534 / 1.2，满足"})");
  EXPECT_EQ(dump_json(evidence[1]),
            R"({"operator":"cross_up","left":"ma5","right":"ma60","passed":false,)"
            R"("leftValue":10.0,"rightValue":null,"text":"5日均线 上穿 60日均线，当前 --，未满足"})");
}

TEST(DescribeCondition, FourSignificantDigitsAndDisplayNames) {
  const std::pair<double, const char*> values[] = {
      {1.5342, "1.534"}, {0.08, "0.08"}, {100.0, "100"}, {12345.0, "1.234e+04"},
      {12355.0, "1.236e+04"}, {0.0001234, "0.0001234"}, {0.00001234, "1.234e-05"},
      {9999.5, "1e+04"}, {-2.5, "-2.5"}, {0.0, "0"}};
  for (const auto& [value, text] : values) EXPECT_EQ(four_significant_digits(value), text);
  EXPECT_EQ(describe_condition("lte", "turnover", 10.0, 3.0, 10.0, true),
            "turnover <= 10.0，当前 3 / 10，满足");
  EXPECT_EQ(describe_condition("gte", "drawdown_since_entry", 1e-05, std::nullopt, 1e-05, false),
            "入场后回撤 >= 1e-05，当前 --，未满足");
}

Json seed_like_document(double stop) {
  Json submitted = parse_json(R"({"entry": [{"gt": ["close", 100.0]}],
                                  "exit": {"any": [{"lt": ["close", 5.0]}]}})");
  submitted["risk"] = Json{{"stopLossPct", stop}};
  return validate_strategy_dsl(submitted);
}

TEST(ExitDecision, TrailingStopFromTheHighestPriceThenTheExitRule) {
  const PreparedBars bars = prepared({9.2, 4.0});
  const StrategyPlan plan = StrategyPlan::compile(seed_like_document(0.08));
  struct Case {
    PositionContext context;
    std::size_t index;
    bool exit;
    const char* reason;
  };
  const Case cases[] = {
      {{100, 9.5, 10.0}, 0, true, kStopLossExitReason},  // 1 - 9.2 / 10 reaches 0.08 exactly
      {{100, 9.5, 9.9}, 0, false, ""},
      {{0, 0.0, 10.0}, 0, false, ""},                    // flat: falls through to the rule
      {{0, 0.0, 0.0}, 1, true, kRuleExitReason},
      {{100, 9.5, 0.0}, 1, true, kRuleExitReason},
  };
  for (const Case& c : cases) {
    const ExitDecision decision = exit_decision(plan, bars, c.index, c.context);
    EXPECT_EQ(decision.exit, c.exit) << c.context.highest_since_entry;
    EXPECT_EQ(decision.reason, c.reason) << c.context.highest_since_entry;
  }
  // A drawdown exactly equal to the stop (1 - 7.5 / 10 == 0.25 in binary) exits.
  const StrategyPlan quarter = StrategyPlan::compile(seed_like_document(0.25));
  EXPECT_EQ(exit_decision(quarter, prepared({7.5}), 0, {100, 9.5, 10.0}).reason,
            kStopLossExitReason);
  const StrategyPlan no_stop = StrategyPlan::compile(seed_like_document(0.0));
  EXPECT_FALSE(exit_decision(no_stop, bars, 0, {100, 9.5, 100.0}).exit);
}

TEST(StrategyFacade, RuleModeSidesAndModesWithoutRuleEvaluation) {
  const PreparedBars bars = prepared({9.2, 101.0});
  const StrategyPlan plan = StrategyPlan::compile(seed_like_document(0.08));
  EXPECT_FALSE(strategy_entry(plan, bars, 0, kFlat));
  EXPECT_TRUE(strategy_entry(plan, bars, 1, kFlat));
  EXPECT_FALSE(strategy_exit_rule(plan, bars, 1, kFlat));
  EXPECT_EQ(strategy_score(plan, Side::entry, bars, 1, kFlat), 100.0);
  EXPECT_EQ(strategy_evidence(plan, Side::exit, bars, 1, kFlat)[0]["text"],
            "收盘价 < 5.0，当前 101 / 5，未满足");

  const Json plugin = parse_json(R"({"mode": "python_plugin", "python": {"code": ""}})");
  EXPECT_THROW(StrategyPlan::compile(plugin), Error);
  const Json script = parse_json(R"({"mode": "python", "python": {"code": ""}})");
  EXPECT_THROW(StrategyPlan::compile(script), Error);
  Json deep = parse_json(R"({"gt": ["close", 1.0]})");
  for (int level = 0; level < 40; ++level) deep = Json{{"any", Json::array({deep})}};
  EXPECT_THROW(StrategyPlan::compile(Json{{"entry", deep}, {"exit", deep}}), Error);
}

// Inline scripts reach the facade through the script engine; this one answers from a fixed table.
class FixedScript : public ScriptStrategy {
 public:
  ScriptResult run(Side side, const PreparedBars&, std::size_t, const PositionContext&) const override {
    if (side == Side::entry) return {false, "ZeroDivisionError: division by zero"};
    return {true, ""};
  }
};

class FixedScriptEngine : public ScriptEngine {
 public:
  std::string validate_strategy_code(const Json&) const override { return "x"; }
  std::shared_ptr<const ScriptStrategy> compile(const Json&) const override {
    return std::make_shared<const FixedScript>();
  }
};

TEST(StrategyFacade, InlineScriptSeam) {
  const PreparedBars bars = prepared({10.0});
  const Json script = parse_json(R"({"mode": "python", "python": {"code": "x"}, "risk": {}})");
  const FixedScriptEngine engine;
  const StrategyPlan plan = StrategyPlan::compile(script, &engine);
  EXPECT_EQ(strategy_score(plan, Side::entry, bars, 0, kFlat), 0.0);
  EXPECT_EQ(strategy_score(plan, Side::exit, bars, 0, kFlat), 100.0);
  EXPECT_EQ(dump_json(strategy_evidence(plan, Side::entry, bars, 0, kFlat)),
            R"([{"operator":"python_entry","passed":false,)"
            R"("text":"Python entry(ctx) 返回 False；运行提示：ZeroDivisionError: division by zero"}])");
  EXPECT_EQ(exit_decision(plan, bars, 0, kFlat).reason, kRuleExitReason);
}

}  // namespace
}  // namespace quorvane::quant::strategy
