#include "quant/strategy/strategy_evaluation.h"

#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "common/json_reading.h"
#include "quant/strategy/rule_evaluation.h"
#include "quant/strategy/script_engine.h"
#include "quant/strategy/strategy_modes.h"

namespace quorvane::quant::strategy {
namespace {

constexpr double kFullScore = 100.0;


double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

Json script_evidence_row(Side side, const ScriptResult& result) {
  std::string text = "Python " + std::string(side_name(side)) + "(ctx) 返回 " +
                     (result.value ? "True" : "False");
  if (!result.message.empty()) text += "；运行提示：" + result.message;
  Json row = Json::object();
  row["operator"] = "python_" + std::string(side_name(side));
  row["passed"] = result.value;
  row["text"] = std::move(text);
  return row;
}

bool side_holds(const StrategyPlan& plan, Side side, const PreparedBars& bars, std::size_t index,
                const PositionContext& context) {
  if (plan.is_script()) return plan.script()->run(side, bars, index, context).value;
  return eval_group(plan.group(side), bars, index, context);
}

}  // namespace

std::string_view side_name(Side side) { return side == Side::entry ? "entry" : "exit"; }

StrategyPlan StrategyPlan::compile(const Json& dsl, const ScriptEngine* scripts) {
  if (is_python_plugin_strategy(dsl)) {
    throw Error("python_plugin strategies run in the plugin worker, not in rule evaluation");
  }
  StrategyPlan plan;
  plan.stop_loss_pct_ =
      std::max(0.0, finite_number(member_or_null(member_or_null(dsl, "risk"), "stopLossPct")));
  if (is_python_strategy(dsl)) {
    if (scripts == nullptr) {
      throw Error(ErrorKind::kNotSupported, "python strategies are not supported in this build");
    }
    plan.script_ = scripts->compile(dsl);
    return plan;
  }
  plan.entry_ = RulePlan::compile(member_or_null(dsl, "entry"));
  plan.exit_ = RulePlan::compile(member_or_null(dsl, "exit"));
  return plan;
}

BarFieldSet fields_read(const Json& dsl) {
  if (is_python_plugin_strategy(dsl) || is_python_strategy(dsl)) return all_bar_fields();
  try {
    return RulePlan::compile(member_or_null(dsl, "entry")).fields() |
           RulePlan::compile(member_or_null(dsl, "exit")).fields();
  } catch (const Error&) {
    return all_bar_fields();
  }
}

BarFieldSet plan_fields(const StrategyPlan& plan) {
  if (plan.is_script()) return all_bar_fields();
  return plan.group(Side::entry).fields() | plan.group(Side::exit).fields();
}

std::optional<std::size_t> bars_read_at_last(const StrategyPlan& plan) {
  if (plan.is_script()) return std::nullopt;
  return lookback_bars(plan_fields(plan)) + 1;
}

bool strategy_entry(const StrategyPlan& plan, const PreparedBars& bars, std::size_t index,
                    const PositionContext& context) {
  return side_holds(plan, Side::entry, bars, index, context);
}

bool strategy_exit_rule(const StrategyPlan& plan, const PreparedBars& bars, std::size_t index,
                        const PositionContext& context) {
  return side_holds(plan, Side::exit, bars, index, context);
}

double strategy_score(const StrategyPlan& plan, Side side, const PreparedBars& bars,
                      std::size_t index, const PositionContext& context) {
  if (plan.is_script()) return side_holds(plan, side, bars, index, context) ? kFullScore : 0.0;
  return signal_score(plan.group(side), bars, index, context);
}

Json strategy_evidence(const StrategyPlan& plan, Side side, const PreparedBars& bars,
                       std::size_t index, const PositionContext& context) {
  if (plan.is_script()) {
    return Json::array({script_evidence_row(side, plan.script()->run(side, bars, index, context))});
  }
  return condition_evidence(plan.group(side), bars, index, context);
}

ExitDecision exit_decision(const StrategyPlan& plan, const PreparedBars& bars, std::size_t index,
                           const PositionContext& context) {
  const double stop = plan.stop_loss_pct();
  const double highest = finite_or_zero(context.highest_since_entry);
  const double close = finite_or_zero(bars.column(BarField::close)[index]);
  if (context.position_qty > 0 && stop > 0.0 && highest > 0.0 && close > 0.0 &&
      1.0 - close / highest >= stop) {
    return {true, kStopLossExitReason};
  }
  if (strategy_exit_rule(plan, bars, index, context)) return {true, kRuleExitReason};
  return {false, ""};
}

}  // namespace quorvane::quant::strategy
