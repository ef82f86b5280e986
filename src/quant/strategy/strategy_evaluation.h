// The evaluation facade: at bar i of one stock with a given position, does a strategy want to
// enter or leave, how strongly, and why. Hides the document's mode from callers.
// Usage: compile a StrategyPlan once per stored document, then call the functions per bar.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "quant/strategy/position_context.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/rule_plan.h"

namespace quorvane::quant::strategy {

enum class Side { entry, exit };
std::string_view side_name(Side side);  // "entry" / "exit"

inline constexpr const char* kStopLossExitReason = "回撤止损";
inline constexpr const char* kRuleExitReason = "策略离场";

// Outcome of one inline-script function call: its truth value and a run message ("" when none).
struct ScriptResult {
  bool value = false;
  std::string message;
};

// An inline-script strategy ready to run its entry(ctx) or exit(ctx) at a bar.
class ScriptStrategy {
 public:
  virtual ~ScriptStrategy() = default;
  virtual ScriptResult run(Side side, const PreparedBars& bars, std::size_t index,
                           const PositionContext& context) const = 0;
};

class ScriptEngine;

class StrategyPlan {
 public:
  // Compiles a stored rule-mode or inline-script document. Throws Error for a plugin-mode
  // document (it runs in the plugin worker), for an inline script without a script engine (not
  // supported), and for nesting deeper than kMaxGroupDepth.
  static StrategyPlan compile(const Json& dsl, const ScriptEngine* scripts = nullptr);

  bool is_script() const { return script_ != nullptr; }
  const RulePlan& group(Side side) const { return side == Side::entry ? entry_ : exit_; }
  const ScriptStrategy* script() const { return script_.get(); }
  // risk.stopLossPct read tolerantly, at least 0.
  double stop_loss_pct() const { return stop_loss_pct_; }

 private:
  RulePlan entry_;
  RulePlan exit_;
  std::shared_ptr<const ScriptStrategy> script_;
  double stop_loss_pct_ = 0.0;
};

// The bar fields that evaluating a stored document reads: every field for inline-script and
// plugin documents (their code may read any), the fields of the entry and exit rules otherwise.
// A document that does not compile reads every field; its compile reports the fault.
BarFieldSet fields_read(const Json& dsl);

// The fields a compiled plan reads: those of its entry and exit rules, every field for scripts.
BarFieldSet plan_fields(const StrategyPlan& plan);
// How many of a stock's newest bars evaluating the plan at the last bar reads: each field's
// look-back there and at the bar before (crossings compare the two). nullopt for scripts, whose
// code may read the whole history.
std::optional<std::size_t> bars_read_at_last(const StrategyPlan& plan);

struct ExitDecision {
  bool exit = false;
  std::string reason;  // kStopLossExitReason, kRuleExitReason or ""
};

// REQUIRES for all: index < bars.size().
bool strategy_entry(const StrategyPlan& plan, const PreparedBars& bars, std::size_t index,
                    const PositionContext& context);
bool strategy_exit_rule(const StrategyPlan& plan, const PreparedBars& bars, std::size_t index,
                        const PositionContext& context);
// 0..100: the rule score of the side's group, or 100/0 by the script function's result.
double strategy_score(const StrategyPlan& plan, Side side, const PreparedBars& bars,
                      std::size_t index, const PositionContext& context);
// Evidence rows: one per rule leaf, or one python_entry/python_exit row for scripts.
Json strategy_evidence(const StrategyPlan& plan, Side side, const PreparedBars& bars,
                       std::size_t index, const PositionContext& context);
// Trailing stop from the highest price since entry (checked first, holding a position only),
// then the exit rule whatever the position.
ExitDecision exit_decision(const StrategyPlan& plan, const PreparedBars& bars, std::size_t index,
                           const PositionContext& context);

}  // namespace quorvane::quant::strategy
