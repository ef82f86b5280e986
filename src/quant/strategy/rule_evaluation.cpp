#include "quant/strategy/rule_evaluation.h"

#include <algorithm>
#include <cmath>

#include "common/numbers.h"
#include "quant/strategy/condition_text.h"

namespace quorvane::quant::strategy {
namespace {

constexpr int kEvidenceDecimals = 4;

std::optional<double> drawdown_since_entry(const PreparedBars& bars, std::size_t index,
                                           const PositionContext& context) {
  const double highest = context.highest_since_entry;
  if (!(highest > 0.0)) return 0.0;
  const double close = bars.column(BarField::close)[index];
  return std::max(0.0, 1.0 - close / highest);
}

bool compare(Operator op, double left, double right) {
  switch (op) {
    case Operator::gt: return left > right;
    case Operator::gte: return left >= right;
    case Operator::lt: return left < right;
    case Operator::lte: return left <= right;
    default: return false;
  }
}

// Crossing between the previous bar and this one. REQUIRES: index > 0, values present.
bool crossed(Operator op, double prev_left, double prev_right, double left, double right) {
  if (op == Operator::cross_up) return prev_left <= prev_right && left > right;
  return prev_left >= prev_right && left < right;
}

bool eval_leaf(const RulePlan& plan, const RulePlan::Node& leaf, const PreparedBars& bars,
               std::size_t index, const PositionContext& context) {
  const auto left = operand_value(plan.left(leaf), bars, index, context);
  const auto right = operand_value(plan.right(leaf), bars, index, context);
  if (!left || !right) return false;
  if (leaf.op == Operator::cross_up || leaf.op == Operator::cross_down) {
    if (index == 0) return false;
    const auto prev_left = operand_value(plan.left(leaf), bars, index - 1, context);
    const auto prev_right = operand_value(plan.right(leaf), bars, index - 1, context);
    if (!prev_left || !prev_right) return false;
    return crossed(leaf.op, *prev_left, *prev_right, *left, *right);
  }
  return compare(leaf.op, *left, *right);
}

Json rounded_or_null(std::optional<double> value) {
  return value ? Json(round_half_even(*value, kEvidenceDecimals)) : Json();
}

}  // namespace

std::optional<double> operand_value(const Operand& operand, const PreparedBars& bars,
                                    std::size_t index, const PositionContext& context) {
  switch (operand.kind) {
    case Operand::Kind::number: return operand.number;
    case Operand::Kind::field: return bars.value(operand.field, index);
    case Operand::Kind::drawdown_since_entry: return drawdown_since_entry(bars, index, context);
    case Operand::Kind::missing: return std::nullopt;
  }
  return std::nullopt;
}

bool eval_condition(const RulePlan& plan, RulePlan::NodeId id, const PreparedBars& bars,
                    std::size_t index, const PositionContext& context) {
  const RulePlan::Node& node = plan.node(id);
  if (node.op == Operator::all) {
    for (std::uint32_t k = 0; k < node.count; ++k) {
      if (!eval_condition(plan, plan.child(node, k), bars, index, context)) return false;
    }
    return true;
  }
  if (node.op == Operator::any) {
    for (std::uint32_t k = 0; k < node.count; ++k) {
      if (eval_condition(plan, plan.child(node, k), bars, index, context)) return true;
    }
    return false;
  }
  return eval_leaf(plan, node, bars, index, context);
}

bool eval_group(const RulePlan& plan, const PreparedBars& bars, std::size_t index,
                const PositionContext& context) {
  return eval_condition(plan, plan.root(), bars, index, context);
}

double signal_score(const RulePlan& plan, const PreparedBars& bars, std::size_t index,
                    const PositionContext& context) {
  const auto& leaves = plan.leaves();
  if (leaves.empty()) return 0.0;
  std::size_t passed = 0;
  for (RulePlan::NodeId leaf : leaves) {
    if (eval_condition(plan, leaf, bars, index, context)) ++passed;
  }
  return 100.0 * static_cast<double>(passed) / static_cast<double>(leaves.size());
}

Json condition_evidence(const RulePlan& plan, const PreparedBars& bars, std::size_t index,
                        const PositionContext& context) {
  Json rows = Json::array();
  const auto& leaves = plan.leaves();
  for (std::size_t slot = 0; slot < leaves.size(); ++slot) {
    const RulePlan::Node& leaf = plan.node(leaves[slot]);
    const RulePlan::LeafSource& source = plan.source(slot);
    const bool passed = eval_leaf(plan, leaf, bars, index, context);
    const auto left = operand_value(plan.left(leaf), bars, index, context);
    const auto right = operand_value(plan.right(leaf), bars, index, context);
    Json row = Json::object();
    row["operator"] = source.op;
    row["left"] = source.left;
    row["right"] = source.right;
    row["passed"] = passed;
    row["leftValue"] = rounded_or_null(left);
    row["rightValue"] = rounded_or_null(right);
    row["text"] = describe_condition(source.op, source.left, source.right, left, right, passed);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quorvane::quant::strategy
