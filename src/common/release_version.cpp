#include "common/release_version.h"

namespace quorvane {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_suffix_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-';
}

// Reads 1 to kMaxVersionNumberDigits digits at `at`; nullopt when there are none or too many.
std::optional<int> take_number(std::string_view text, std::size_t& at) {
  int value = 0;
  std::size_t digits = 0;
  while (at < text.size() && is_ascii_digit(text[at])) {
    if (++digits > kMaxVersionNumberDigits) return std::nullopt;
    value = value * 10 + (text[at++] - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  std::size_t at = text.starts_with('v') ? 1 : 0;
  int numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (at >= text.size() || text[at++] != '.')) return std::nullopt;
    const std::optional<int> number = take_number(text, at);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  std::string_view suffix = text.substr(at);
  if (!suffix.empty()) {
    const std::size_t chars = suffix.size() - 1;
    if ((suffix[0] != '-' && suffix[0] != '+') || chars == 0 || chars > kMaxVersionSuffixChars) {
      return std::nullopt;
    }
    for (char c : suffix.substr(1)) {
      if (!is_suffix_char(c)) return std::nullopt;
    }
  }
  return ReleaseVersion{numbers[0], numbers[1], numbers[2], std::string(suffix)};
}

}  // namespace quorvane
