// Evaluation of compiled rule groups at one bar: operand values, conditions, groups, the score
// and the evidence rows.
#pragma once
#include <cstddef>
#include <optional>

#include "common/json.h"
#include "quant/strategy/position_context.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/rule_plan.h"

namespace quorvane::quant::strategy {

// The operand at bar index; nullopt when missing. REQUIRES: index < bars.size().
std::optional<double> operand_value(const Operand& operand, const PreparedBars& bars,
                                    std::size_t index, const PositionContext& context);

// One node: all/any short-circuit in order; a leaf is false when an operand is missing;
// crossings are false at index 0.
bool eval_condition(const RulePlan& plan, RulePlan::NodeId node, const PreparedBars& bars,
                    std::size_t index, const PositionContext& context);
bool eval_group(const RulePlan& plan, const PreparedBars& bars, std::size_t index,
                const PositionContext& context);

// 100 x passed leaves / leaves, unrounded; 0.0 without leaves.
double signal_score(const RulePlan& plan, const PreparedBars& bars, std::size_t index,
                    const PositionContext& context);

// One ConditionEvidence per leaf: operator, left, right, passed, leftValue, rightValue, text.
Json condition_evidence(const RulePlan& plan, const PreparedBars& bars, std::size_t index,
                        const PositionContext& context);

}  // namespace quorvane::quant::strategy
