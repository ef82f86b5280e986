#include "common/numbers.h"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/text.h"

namespace quorvane {
namespace {

constexpr std::array<double, 16> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Below 2^32 half an ulp of the scaled value stays under kTieMargin.
constexpr double kFastScaledLimit = 4294967296.0;
constexpr double kTieMargin = 1e-6;

// Exact decimal rounding through the C library, which rounds the exact binary value half-even.
double round_by_formatting(double value, int ndigits) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", ndigits, value);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return value;
  double out = 0.0;
  std::from_chars(buf, buf + n, out);
  if (buf[0] == '-') out = -std::fabs(out);
  return out;
}

// Lowercase ASCII form of a float literal: sign, digits (any decimal digit), '.', 'e', letters.
std::optional<std::string> ascii_float_literal(std::string_view stripped) {
  std::string out;
  char32_t previous = 0;
  const std::u32string cps = to_u32(stripped);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == '_') {
      const bool between_digits = i > 0 && i + 1 < cps.size() && u_isdigit(static_cast<UChar32>(previous)) &&
                                  u_isdigit(static_cast<UChar32>(cps[i + 1]));
      if (!between_digits) return std::nullopt;
      previous = cp;
      continue;
    }
    const int digit = u_charDigitValue(static_cast<UChar32>(cp));
    if (digit >= 0 && u_isdigit(static_cast<UChar32>(cp))) {
      out += static_cast<char>('0' + digit);
    } else if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    } else {
      return std::nullopt;
    }
    previous = cp;
  }
  return out;
}

bool is_decimal_literal(std::string_view s) {
  // [digits][.digits][e[sign]digits] with at least one digit in the mantissa.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < s.size() && s[i] == 'e') {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

double round_half_even(double value, int ndigits) {
  if (!std::isfinite(value)) return value;
  if (ndigits >= 0 && ndigits < static_cast<int>(kPowersOfTen.size())) {
    const double scale = kPowersOfTen[static_cast<std::size_t>(ndigits)];
    const double scaled = value * scale;
    if (std::fabs(scaled) < kFastScaledLimit) {
      const double fraction = std::fabs(scaled - std::trunc(scaled));
      // Away from a tie the product's own rounding error cannot change the outcome.
      if (std::fabs(fraction - 0.5) > kTieMargin) {
        return std::copysign(std::nearbyint(scaled) / scale, value);
      }
    }
  }
  return round_by_formatting(value, ndigits);
}

std::optional<double> parse_float_text(std::string_view text) {
  const std::optional<std::string> literal = ascii_float_literal(strip_unicode_space(text));
  if (!literal || literal->empty()) return std::nullopt;
  std::string_view body = *literal;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  double value = 0.0;
  if (body == "inf" || body == "infinity") {
    value = std::numeric_limits<double>::infinity();
  } else if (body == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (is_decimal_literal(body)) {
    const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
      value = body.find("e-") != std::string_view::npos ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

long long whole_number(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9223372036854775807.0;
  if (value >= kLimit) return std::numeric_limits<long long>::max();
  if (value <= -kLimit) return std::numeric_limits<long long>::min();
  return static_cast<long long>(std::trunc(value));
}

}  // namespace quorvane
