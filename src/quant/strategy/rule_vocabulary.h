// The operand names of rule-mode strategies.
#pragma once
#include <string_view>

namespace quorvane::quant::strategy {

// Smallest and largest N of the "maN" and "volume_maN" names.
inline constexpr long kMinMeanWindowBars = 2;
inline constexpr long kMaxMeanWindowBars = 250;

// True for a lower-case name of the rule-mode vocabulary: the bar and indicator fields, and
// "ma"/"volume_ma" followed by decimal digits whose value is 2..250 (leading zeros allowed).
bool is_allowed_indicator(std::string_view name);

// True when text is prefix + one or more decimal digits with a value in 2..250.
bool is_mean_window_name(std::string_view text, std::string_view prefix);

}  // namespace quorvane::quant::strategy
