#include "quant/strategy/rule_plan.h"

#include <array>
#include <string_view>

#include "common/error.h"
#include "quant/strategy/condition_rules.h"

namespace quorvane::quant::strategy {
namespace {

struct OperatorName {
  std::string_view name;
  Operator op;
};

constexpr std::array<OperatorName, 8> kOperators = {{
    {"all", Operator::all}, {"any", Operator::any}, {"gt", Operator::gt}, {"gte", Operator::gte},
    {"lt", Operator::lt}, {"lte", Operator::lte}, {"cross_up", Operator::cross_up},
    {"cross_down", Operator::cross_down},
}};

Operator operator_by_name(std::string_view name) {
  for (const auto& entry : kOperators) {
    if (entry.name == name) return entry.op;
  }
  return Operator::other;
}

const Json& operand_at(const Json& operands, std::size_t k) {
  static const Json kNull;
  return operands.is_array() && k < operands.size() ? operands[k] : kNull;
}

}  // namespace

Operand compile_operand(const Json& operand) {
  Operand compiled;
  if (operand.is_number() || operand.is_boolean()) {
    compiled.kind = Operand::Kind::number;
    compiled.number = operand.is_boolean() ? (operand.get<bool>() ? 1.0 : 0.0) : operand.get<double>();
    return compiled;
  }
  if (!operand.is_string()) return compiled;
  const auto& name = operand.get_ref<const std::string&>();
  if (name == "drawdown_since_entry") {
    compiled.kind = Operand::Kind::drawdown_since_entry;
  } else if (auto field = bar_field_by_name(name)) {
    compiled.kind = Operand::Kind::field;
    compiled.field = *field;
  }
  return compiled;
}

RulePlan RulePlan::compile(const Json& group) {
  RulePlan plan;
  if (group.is_object() && group.contains("all")) {
    plan.add_group(Operator::all, group.at("all"), 1);
  } else if (group.is_object() && group.contains("any")) {
    plan.add_group(Operator::any, group.at("any"), 1);
  } else {
    plan.add(group, 1);
  }
  return plan;
}

RulePlan::NodeId RulePlan::add(const Json& condition, int depth) {
  if (!condition.is_object() || condition.empty()) return add_leaf("", Json());
  const std::string& op = condition.begin().key();
  const Operator kind = operator_by_name(op);
  if (kind == Operator::all || kind == Operator::any) {
    return add_group(kind, condition.begin().value(), depth + 1);
  }
  return add_leaf(op, condition.begin().value());
}

RulePlan::NodeId RulePlan::add_group(Operator op, const Json& items, int depth) {
  if (depth > kMaxGroupDepth) {
    throw Error("condition nesting is deeper than " + std::to_string(kMaxGroupDepth) + " levels");
  }
  const auto id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back({op, 0, 0});
  std::vector<NodeId> kids;
  if (items.is_array()) {
    for (const Json& item : items) kids.push_back(add(item, depth));
  }
  nodes_[id].first = static_cast<std::uint32_t>(children_.size());
  nodes_[id].count = static_cast<std::uint32_t>(kids.size());
  children_.insert(children_.end(), kids.begin(), kids.end());
  return id;
}

RulePlan::NodeId RulePlan::add_leaf(const std::string& op, const Json& operands) {
  const auto id = static_cast<NodeId>(nodes_.size());
  const Json& left = operand_at(operands, 0);
  const Json& right = operand_at(operands, 1);
  nodes_.push_back({operator_by_name(op), static_cast<std::uint32_t>(operands_.size()), 0});
  operands_.push_back(compile_operand(left));
  operands_.push_back(compile_operand(right));
  for (const Operand& operand : {operands_[operands_.size() - 2], operands_.back()}) {
    if (operand.kind == Operand::Kind::field) fields_.set(static_cast<std::size_t>(operand.field));
    if (operand.kind == Operand::Kind::drawdown_since_entry) {
      fields_.set(static_cast<std::size_t>(BarField::close));
    }
  }
  leaves_.push_back(id);
  sources_.push_back({op, left, right});
  return id;
}

}  // namespace quorvane::quant::strategy
