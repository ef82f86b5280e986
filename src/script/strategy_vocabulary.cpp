/*
 * Answers whether a name from a script belongs to the permitted or forbidden vocabulary. Each test
 * is an exact, case-sensitive search of a fixed table in the header, except the mean names, whose
 * window number is open-ended and is therefore checked by rule. No state is kept between calls.
 */
#include "script/strategy_vocabulary.h"

#include <algorithm>

namespace quorvane::script {
namespace {

constexpr int kMinMeanWindow = 2;
constexpr int kMaxMeanWindow = 250;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool window_digits_in_range(std::string_view digits) {
  if (digits.empty()) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // Capping at 251 keeps a long number out of range without overflow: 9999 runs 9, 99, 251, 251
    // and is refused.
    value = std::min(value * 10 + (c - '0'), kMaxMeanWindow + 1);  // saturate: no overflow
  }
  return value >= kMinMeanWindow && value <= kMaxMeanWindow;
}

}  // namespace

bool is_mean_name(std::string_view name) {
  // Neither prefix begins the other, so the first match settles the answer; a bare "ma" leaves no
  // digits and fails.
  for (std::string_view prefix : {std::string_view("volume_ma"), std::string_view("ma")}) {
    if (name.starts_with(prefix)) return window_digits_in_range(name.substr(prefix.size()));
  }
  return false;
}

bool is_python_indicator_name(std::string_view name) {
  return contains(kPythonStrategyContextFields, name) || is_mean_name(name);
}

bool is_context_method(std::string_view name) { return contains(kPythonStrategyContextMethods, name); }
bool is_allowed_builtin(std::string_view name) { return contains(kPythonStrategyAllowedBuiltins, name); }
bool is_disallowed_node(std::string_view kind) { return contains(kPythonStrategyDisallowedNodes, kind); }

}  // namespace quorvane::script
