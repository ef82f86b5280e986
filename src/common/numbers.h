// Value rules shared by the stores and the quant service: truthiness, text form, tolerant numbers,
// rounding.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane {

// Correct rounding of the exact double to ndigits decimals, ties to even (0.125 -> 0.12).
double round_half_even(double value, int ndigits);

// The scripting language's float() of a text: surrounding white space, sign, exponent, "inf",
// "nan" and digit-group underscores accepted. Nullopt when the text does not parse.
std::optional<double> parse_float_text(std::string_view text);

// Tolerant number: numbers and booleans convert, numeric text parses; everything else and any
// non-finite result give nullopt.
std::optional<double> finite_number_opt(const Json& value);
double finite_number(const Json& value, double fallback = 0.0);

// Fraction cut off toward zero, saturated to the 64-bit range.
long long whole_number(double value);

// null, false, 0, 0.0, "", [] and {} are false; everything else is true.
bool truthy(const Json& value);

// Text form as the scripting language's str(): text unchanged, integers in decimal, floats by
// float_repr, True/False, None, and the repr of lists and dicts.
std::string text_form(const Json& value);
// Text form of a value a caller submitted: null as the empty text, anything else by text_form.
inline std::string submitted_text(const Json& value) {
  return value.is_null() ? std::string() : text_form(value);
}
// Text form cut to limit code points with "..." appended when it was longer (for log lines).
inline constexpr std::size_t kShortLogValueChars = 120;
std::string short_log_value(const Json& value, std::size_t limit = kShortLogValueChars);
// Text form when truthy, otherwise the fallback.
std::string text_or(const Json& value, std::string_view fallback);

// Only the digits of the text form, the last six of them; nullopt unless exactly six remain.
std::optional<std::string> six_digit_code(const Json& value);

}  // namespace quorvane
