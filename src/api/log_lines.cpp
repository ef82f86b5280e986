#include "api/log_lines.h"

#include "common/numbers.h"

namespace quorvane::api {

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
  return text_form(member_or_null(document, key));
}

std::string field_value_or(const Json& document, std::string_view key, std::string_view fallback) {
  return text_or(member_or_null(document, key), fallback);
}

std::string nested_field_value(const Json& document, std::string_view outer, std::string_view key,
                               std::string_view fallback) {
  const Json& value = member_or_null(member_or_null(document, outer), key);
  return value.is_null() ? std::string(fallback) : text_form(value);
}

std::string entry_count(const Json& document, std::string_view key) {
  const Json& value = member_or_null(document, key);
  const bool countable = value.is_array() || value.is_object();
  return std::to_string(countable ? value.size() : 0);
}

}  // namespace quorvane::api
