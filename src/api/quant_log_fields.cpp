#include "api/quant_log_fields.h"

#include "common/numbers.h"

namespace quorvane::api {

namespace {

const Json& member(const Json& document, std::string_view key) {
  static const Json kAbsent = nullptr;
  if (!document.is_object()) return kAbsent;
  const auto it = document.find(key);
  return it == document.end() ? kAbsent : *it;
}

}  // namespace

std::string log_line(std::string_view text, std::initializer_list<LogField> fields) {
  std::string line(text);
  for (const auto& [name, value] : fields) {
    line += ' ';
    line += name;
    line += '=';
    line += value;
  }
  return line;
}

std::string field_value(const Json& document, std::string_view key) {
  return text_form(member(document, key));
}

std::string field_value_or(const Json& document, std::string_view key, std::string_view fallback) {
  return text_or(member(document, key), fallback);
}

std::string nested_field_value(const Json& document, std::string_view outer, std::string_view key,
                               std::string_view fallback) {
  const Json& inner = member(document, outer);
  const Json& value = member(inner, key);
  return value.is_null() ? std::string(fallback) : text_form(value);
}

std::string entry_count(const Json& document, std::string_view key) {
  const Json& value = member(document, key);
  const bool countable = value.is_array() || value.is_object();
  return std::to_string(countable ? value.size() : 0);
}

}  // namespace quorvane::api
