// The Chinese evidence text of one rule condition.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane::quant::strategy {

// "{left} {op} {right}，当前 {values}，{满足|未满足}": known names and operators get their display
// words, numbers their shortest float text; values are "--" when either is missing, else both
// with 4 significant digits joined by " / ".
std::string describe_condition(std::string_view op, const Json& left, const Json& right,
                               std::optional<double> left_value,
                               std::optional<double> right_value, bool passed);

// General notation with 4 significant digits: 1.534, 0.08, 100, 1.235e+04.
std::string four_significant_digits(double value);

}  // namespace quorvane::quant::strategy
