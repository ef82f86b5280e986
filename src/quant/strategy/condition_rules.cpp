#include "quant/strategy/condition_rules.h"

#include <cmath>
#include <string>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "quant/strategy/rule_vocabulary.h"

namespace quorvane::quant::strategy {
namespace {

bool is_comparison(std::string_view op) {
  return op == "gt" || op == "gte" || op == "lt" || op == "lte";
}

bool is_crossing(std::string_view op) { return op == "cross_up" || op == "cross_down"; }

// Nested nodes of an all/any list: the first 20, each normalised one level deeper.
Json normalize_nodes(const Json& list, int depth) {
  if (depth > kMaxGroupDepth) {
    throw Error("condition nesting is deeper than " + std::to_string(kMaxGroupDepth) + " levels");
  }
  Json nodes = Json::array();
  for (std::size_t i = 0; i < list.size() && i < kMaxGroupNodes; ++i) {
    nodes.push_back(normalize_condition(list[i], depth));
  }
  return nodes;
}

Json normalize_operands(const std::string& op, const Json& operands) {
  if (!operands.is_array() || operands.size() != 2) throw Error(op + " requires two operands");
  const bool right_needs_indicator = is_crossing(op);
  return Json::array({normalize_operand(operands[0], true),
                      normalize_operand(operands[1], right_needs_indicator)});
}

// Text of a value that is not a finite number, as the scripting language's str() writes it.
std::string operand_text(const Json& value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    const double number = value.get<double>();
    if (std::isnan(number)) return "nan";
    return number > 0 ? "inf" : "-inf";
  }
  return text_or(value, "");
}

}  // namespace

Json normalize_condition_group(const Json& value, std::string_view label) {
  const std::string name(label);
  Json group = Json::object();
  const char* key = "all";
  const Json* nodes = nullptr;
  if (value.is_object() && value.contains("all")) {
    nodes = &value.at("all");
  } else if (value.is_object() && value.contains("any")) {
    key = "any";
    nodes = &value.at("any");
  } else if (value.is_array()) {
    nodes = &value;
  } else {
    throw Error(name + " condition group is invalid");
  }
  if (!nodes->is_array() || nodes->empty()) throw Error(name + " condition group is empty");
  group[key] = normalize_nodes(*nodes, 1);
  return group;
}

Json normalize_condition(const Json& value, int depth) {
  if (!value.is_object() || value.size() != 1) {
    throw Error("condition must contain exactly one operator");
  }
  const std::string op = value.begin().key();
  const Json& operands = value.begin().value();
  if (op == "all" || op == "any") {
    if (!operands.is_array() || operands.empty()) throw Error("nested condition group is empty");
    return Json::object({{op, normalize_nodes(operands, depth + 1)}});
  }
  if (is_crossing(op) || is_comparison(op)) {
    return Json::object({{op, normalize_operands(op, operands)}});
  }
  throw Error("unsupported operator: " + op);
}

Json normalize_operand(const Json& value, bool indicator_required) {
  const bool is_number = value.is_boolean() || value.is_number();
  if (is_number) {
    const double number = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
    if (std::isfinite(number)) {
      if (indicator_required) throw Error("indicator operand is required");
      return Json(number);
    }
  }
  std::string name = utf8_lower(strip_unicode_space(operand_text(value)));
  if (!is_allowed_indicator(name)) throw Error("unsupported indicator: " + name);
  return Json(std::move(name));
}

}  // namespace quorvane::quant::strategy
