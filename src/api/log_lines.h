// Building operation log lines: fixed text followed by name=value fields.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"

namespace quorvane::api {

using LogField = std::pair<std::string_view, std::string>;

// "text name=value name=value".
std::string log_line(std::string_view text, std::initializer_list<LogField> fields);

// The text form of document[key] (None when absent), as a log field value.
std::string field_value(const Json& document, std::string_view key);
// The text form of document[key] when truthy, else the fallback.
std::string field_value_or(const Json& document, std::string_view key, std::string_view fallback);
// The text form of document[outer][key]; the fallback when either is absent or null.
std::string nested_field_value(const Json& document, std::string_view outer, std::string_view key,
                               std::string_view fallback);
// Number of entries of document[key] (0 when it is not a list or object).
std::string entry_count(const Json& document, std::string_view key);

}  // namespace quorvane::api
