// Number rules shared by the stores and the quant service: rounding, the scripting language's
// float() of a text, and whole numbers.
#pragma once
#include <optional>
#include <string_view>

namespace quorvane {

// Correct rounding of the exact double to ndigits decimals, ties to even (0.125 -> 0.12).
double round_half_even(double value, int ndigits);

// The scripting language's float() of a text: surrounding white space, sign, exponent, "inf",
// "nan" and digit-group underscores accepted. Nullopt when the text does not parse.
std::optional<double> parse_float_text(std::string_view text);

// Fraction cut off toward zero, saturated to the 64-bit range.
long long whole_number(double value);

}  // namespace quorvane
