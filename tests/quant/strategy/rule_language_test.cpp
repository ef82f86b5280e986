#include <gtest/gtest.h>

#include "common/error.h"
#include "common/json.h"
#include "quant/strategy/condition_rules.h"
#include "quant/strategy/strategy_document.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/strategy/strategy_risk.h"

namespace quorvane::quant::strategy {
namespace {

std::string failure_of(const Json& submitted) {
  try {
    validate_strategy_dsl(submitted);
  } catch (const Error& e) {
    return e.what();
  }
  return "(accepted)";
}

// A rule document around an entry group, with a valid exit.
Json with_entry(const Json& entry) {
  return Json{{"entry", entry}, {"exit", Json::array({Json{{"lt", {"close", "ma20"}}}})}};
}

Json nested_all(int levels) {
  Json node = Json{{"gt", {"close", 1}}};
  for (int i = 1; i < levels; ++i) node = Json{{"all", Json::array({node})}};
  return node;
}

TEST(ValidateStrategyDsl, ReportsTheFirstFailureWithItsMessage) {
  struct Case {
    const char* name;
    Json submitted;
    const char* message;
  };
  const Case cases[] = {
      {"number document", 5, "strategy dsl must be an object"},
      {"list document", Json::array(), "strategy dsl must be an object"},
      {"entry missing", Json::object(), "entry condition group is invalid"},
      {"entry text", with_entry("close"), "entry condition group is invalid"},
      {"entry empty list", with_entry(Json::array()), "entry condition group is empty"},
      {"entry all not a list", with_entry(Json{{"all", 3}}), "entry condition group is empty"},
      {"entry fails before exit", Json{{"entry", Json::array()}, {"exit", 1}},
       "entry condition group is empty"},
      {"exit invalid", Json{{"entry", {{{"gt", {"close", 1}}}}}, {"exit", 1}},
       "exit condition group is invalid"},
      {"two operators", with_entry({{{"gt", {"close", 1}}, {"lt", {"close", 2}}}}),
       "condition must contain exactly one operator"},
      {"condition not object", with_entry({"close"}), "condition must contain exactly one operator"},
      {"nested empty", with_entry({{{"any", Json::array()}}}), "nested condition group is empty"},
      {"three operands", with_entry({{{"gt", {"close", 1, 2}}}}), "gt requires two operands"},
      {"crossing one operand", with_entry({{{"cross_up", {"ma5"}}}}),
       "cross_up requires two operands"},
      {"upper-case operator", with_entry({{{"GT", {"close", 1}}}}), "unsupported operator: GT"},
      {"number on the left", with_entry({{{"gt", {10, "close"}}}}), "indicator operand is required"},
      {"number right of a crossing", with_entry({{{"cross_down", {"ma5", 3}}}}),
       "indicator operand is required"},
      {"boolean counts as number", with_entry({{{"lt", {true, "close"}}}}),
       "indicator operand is required"},
      {"unknown name", with_entry({{{"gt", {" Price ", 1}}}}), "unsupported indicator: price"},
      {"number as text", with_entry({{{"gt", {"close", "10"}}}}), "unsupported indicator: 10"},
      {"null operand", with_entry({{{"gt", {"close", nullptr}}}}), "unsupported indicator: "},
      {"ma out of range", with_entry({{{"gt", {"ma251", 1}}}}), "unsupported indicator: ma251"},
      {"ma of one", with_entry({{{"gt", {"volume_ma1", 1}}}}), "unsupported indicator: volume_ma1"},
      {"non-finite number", with_entry({{{"gt", {"close", parse_json("Infinity")}}}}),
       "unsupported indicator: inf"},
      {"too deep", with_entry(Json::array({nested_all(33)})),
       "condition nesting is deeper than 32 levels"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.submitted), c.message) << c.name;
  }
}

TEST(ValidateStrategyDsl, NormalisesRuleDocuments) {
  const Json submitted = parse_json(R"({
    "schemaVersion": 9, "mode": "dsl", "name": "x",
    "entry": [{"gt": [" Close ", 10]}],
    "exit": {"all": [{"cross_down": ["ma05", "MA20"]}], "any": [{"lt": ["close", 1]}]},
    "risk": {"positionRatio": 5}})");
  const Json document = validate_strategy_dsl(submitted);
  EXPECT_EQ(dump_json(document),
            R"({"schemaVersion":1,"entry":{"all":[{"gt":["close",10.0]}]},)"
            R"("exit":{"all":[{"cross_down":["ma05","ma20"]}]},)"
            R"("risk":{"positionRatio":1.0,"maxPositions":5,"stopLossPct":0.08,)"
            R"("takeProfitPct":0.0,"slippageBps":5,"commissionRate":0.0003,"stampTaxRate":0.001}})");
}

TEST(ValidateStrategyDsl, KeepsTheFirstTwentyNodesAndAcceptsDeepNestingUpToTheBound) {
  Json nodes = Json::array();
  for (int i = 0; i < 25; ++i) nodes.push_back(Json{{"gt", {"close", i}}});
  const Json document = validate_strategy_dsl(with_entry(Json{{"any", nodes}}));
  ASSERT_EQ(document["entry"]["any"].size(), 20u);
  EXPECT_EQ(document["entry"]["any"][19], parse_json(R"({"gt":["close",19.0]})"));

  EXPECT_NO_THROW(validate_strategy_dsl(with_entry(Json::array({nested_all(32)}))));
}

TEST(ValidateStrategyDsl, AcceptsNamesWithoutAFieldSuchAsMa7) {
  const Json document = validate_strategy_dsl(with_entry({{{"gt", {"ma7", "volume_ma007"}}}}));
  EXPECT_EQ(document["entry"]["all"][0]["gt"], Json({"ma7", "volume_ma007"}));
}

TEST(ValidateStrategyDsl, ScriptSubmissionsAreRefusedUntilScriptsAreSupported) {
  const Json submissions[] = {
      "def entry(ctx):\n    return True\n",
      "def initialize(context):\n    pass\n",
      Json{{"mode", "python"}, {"code", "def entry(ctx): return 1"}},
      Json{{"code", nullptr}},
      Json{{"mode", "Python_Plugin"}, {"entry", Json::array({Json{{"gt", {"close", 1}}}})}},
  };
  for (const Json& submitted : submissions) {
    EXPECT_THROW(validate_strategy_dsl(submitted), Error) << dump_json(submitted);
  }
}

TEST(StrategyModes, SubmissionTests) {
  struct Case {
    const char* payload;
    bool plugin;
    bool inline_script;
  };
  const Case cases[] = {
      {R"({"mode": " Python_Plugin "})", true, false},
      {R"({"mode": "professional_python"})", true, false},
      {R"({"plugin": {}})", true, false},
      {R"({"python": {"type": " Professional"}})", true, false},
      {R"({"mode": "python", "code": "def  initialize( context ):"})", true, false},
      {R"({"pythonCode": "x=1\ndef on_bar( context ,data ):"})", true, false},
      {R"j({"code": "undef initialize(context)"})j", false, true},
      {R"({"code": null})", false, true},
      {R"({"pythonCode": ""})", false, true},
      {R"({"python": {"code": ""}})", false, true},
      {R"({"mode": "PYTHON"})", false, true},
      {R"({"mode": "dsl", "entry": [], "exit": []})", false, false},
      {R"({"plugin": "text"})", false, false},
  };
  for (const Case& c : cases) {
    const Json payload = parse_json(c.payload);
    EXPECT_EQ(is_python_plugin_strategy_payload(payload), c.plugin) << c.payload;
    EXPECT_EQ(is_python_strategy_payload(payload), c.inline_script) << c.payload;
  }
}

TEST(StrategyModes, PluginCodeNeedsAPluginFunctionHeader) {
  struct Case {
    std::string code;
    bool plugin;
  };
  const Case cases[] = {
      {"def initialize(context)", true},
      {"def\tinitialize ( context ):", true},
      {"x=1\ndef on_bar(context,data):", true},
      {"def  on_bar(\ncontext ,\r\n data\f)", true},
      {"(def initialize(context))", true},
      {"\xe4\xb8\xad" "def initialize(context)", true},  // a non-ASCII letter is no word byte
      {"def def on_bar(context, data)", true},
      {"undef initialize(context)", false},
      {"_def initialize(context)", false},
      {"definitialize(context)", false},
      {"def Initialize(context)", false},
      {"def initialize(ctx)", false},
      {"def initialize(context, data)", false},
      {"def initialize (context", false},
      {"def on_bar(context)", false},
      {"def on_bar(context, data, extra)", false},
      {"def\xe3\x80\x80initialize(context)", false},  // the ideographic space is not a blank here
      {"", false},
      {"def" + std::string(50'000, ' ') + "x", false},
      {"def initialize" + std::string(2'000'000, ' ') + "(context)", true},
      {std::string(100'000, ' ') + "def" + std::string(100'000, '\n') + "on_bar(context, data)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looks_like_python_plugin_code(c.code), c.plugin) << c.code.substr(0, 60);
  }
  EXPECT_FALSE(looks_like_python_plugin_code(nullptr));
}

TEST(StrategyModes, StoredModeTestsAndPluginCode) {
  EXPECT_TRUE(is_python_strategy(parse_json(R"({"mode": " python", "python": {"code": ""}})")));
  EXPECT_FALSE(is_python_strategy(parse_json(R"({"mode": "python", "python": "x"})")));
  EXPECT_TRUE(is_python_plugin_strategy(parse_json(R"({"mode": "python_plugin", "plugin": {}})")));
  EXPECT_FALSE(is_python_plugin_strategy(parse_json(R"({"mode": "python_plugin"})")));
  EXPECT_FALSE(is_python_strategy(parse_json(R"({"entry": {"all": []}})")));

  EXPECT_EQ(python_plugin_code_from_payload(
                parse_json(R"({"plugin": {"code": ""}, "python": {"code": "a"}, "code": "b"})")),
            "a");
  EXPECT_EQ(python_plugin_code_from_payload(parse_json(R"({"plugin": "p", "pythonCode": "c"})")),
            "c");
  EXPECT_TRUE(python_plugin_code_from_payload(parse_json(R"({"code": ""})")).is_null());
}

TEST(NormalizeStrategyRisk, DefaultsWholeNumbersAndClamps) {
  EXPECT_EQ(dump_json(normalize_strategy_risk(nullptr)),
            R"({"positionRatio":0.25,"maxPositions":5,"stopLossPct":0.08,"takeProfitPct":0.0,)"
            R"("slippageBps":5,"commissionRate":0.0003,"stampTaxRate":0.001})");
  const Json risk = normalize_strategy_risk(parse_json(
      R"({"positionRatio": 5, "maxPositions": 7.9, "stopLossPct": -1, "takeProfitPct": "NaN",
          "slippageBps": "abc", "commissionRate": " 0.5 ", "stampTaxRate": true})"));
  EXPECT_EQ(dump_json(risk),
            R"({"positionRatio":1.0,"maxPositions":7,"stopLossPct":0.0,"takeProfitPct":0.0,)"
            R"("slippageBps":5,"commissionRate":0.01,"stampTaxRate":0.02})");
  EXPECT_EQ(normalize_strategy_risk(Json{{"maxPositions", 0}})["maxPositions"], 1);
  EXPECT_EQ(normalize_strategy_risk(Json{{"maxPositions", -7.9}})["maxPositions"], 1);
}

TEST(NormalizePluginParameters, CopiesObjectsAndPairLists) {
  EXPECT_EQ(normalize_plugin_parameters(nullptr), Json::object());
  EXPECT_EQ(normalize_plugin_parameters(Json::array()), Json::object());
  EXPECT_EQ(normalize_plugin_parameters(parse_json(R"({"a": {"b": 1}})")),
            parse_json(R"({"a": {"b": 1}})"));
  EXPECT_EQ(normalize_plugin_parameters(parse_json(R"([["fast", 5], ["slow", 20]])")),
            parse_json(R"({"fast": 5, "slow": 20})"));
  EXPECT_THROW(normalize_plugin_parameters(Json(3)), Error);
  EXPECT_THROW(normalize_plugin_parameters(parse_json(R"([["a", 1, 2]])")), Error);
}

}  // namespace
}  // namespace quorvane::quant::strategy
