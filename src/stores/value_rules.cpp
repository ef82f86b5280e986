#include "stores/value_rules.h"

#include <algorithm>

#include "common/error.h"
#include "common/numbers.h"
#include "common/text.h"

namespace quorvane::stores {

bool has_field(const Json& object, std::string_view key) {
  return object.is_object() && object.find(key) != object.end();
}

std::string trimmed_text(const Json& value, std::string_view fallback, std::size_t max_length) {
  std::string text = strip_unicode_space(text_or(value, fallback));
  return max_length == std::string::npos ? text : utf8_cut(text, max_length);
}

Json list_slice(const Json& value, std::size_t limit) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (out.size() >= limit) break;
    out.push_back(item);
  }
  return out;
}

Json dict_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }

std::size_t array_size(const Json& value) { return value.is_array() ? value.size() : 0; }

long long whole_of(const Json& value, double fallback) {
  return whole_number(finite_number(value, fallback));
}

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

Json text_or_parsed(const Json& argument, std::size_t cap_bytes, std::string_view too_large_message) {
  if (!argument.is_string()) return argument;
  const std::string& text = argument.get_ref<const std::string&>();
  if (utf8_bytes(text) > cap_bytes) throw Error(std::string(too_large_message));
  if (text.empty()) return Json::object();
  return parse_json(text);
}

}  // namespace quorvane::stores
