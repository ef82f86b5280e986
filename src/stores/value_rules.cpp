#include "stores/value_rules.h"

#include <algorithm>

#include "common/error.h"
#include "common/json_reading.h"

namespace quorvane::stores {

long long clamp_whole(long long value, long long low, long long high) {
  return std::clamp(value, low, high);
}

std::string ascii_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

std::optional<std::string> six_digit_code(const Json& value) {
  const std::string digits = ascii_digits(text_form(value));
  if (digits.size() < 6) return std::nullopt;
  return digits.substr(digits.size() - 6);
}

Json text_or_parsed(const Json& argument, std::size_t cap_bytes, std::string_view too_large_message) {
  if (!argument.is_string()) return argument;
  const std::string& text = argument.get_ref<const std::string&>();
  if (utf8_bytes(text) > cap_bytes) throw Error(std::string(too_large_message));
  if (text.empty()) return Json::object();
  return parse_json(text);
}

}  // namespace quorvane::stores
