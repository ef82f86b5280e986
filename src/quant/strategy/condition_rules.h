// Normalisation of rule-mode condition groups, conditions and operands.
// Each function returns the normal form or throws Error with the user-facing message.
#pragma once
#include <string_view>

#include "common/json.h"

namespace quorvane::quant::strategy {

// Nodes kept per group; later ones are dropped silently.
inline constexpr std::size_t kMaxGroupNodes = 20;
// Deepest nesting of groups accepted (the top group is level 1).
inline constexpr int kMaxGroupDepth = 32;

// {"all": [...]} or {"any": [...]} from an object with all/any, or a bare list (an all-group).
// label is "entry" or "exit" and names the group in messages.
Json normalize_condition_group(const Json& value, std::string_view label);

// {op: [operands]} or a nested {"all"|"any": [nodes]}. depth is the nesting level of the group
// holding this condition.
Json normalize_condition(const Json& value, int depth = 1);

// A lower-case vocabulary name (text) or a finite number (float).
Json normalize_operand(const Json& value, bool indicator_required = false);

}  // namespace quorvane::quant::strategy
