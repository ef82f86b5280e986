// Building operation log lines: fixed text followed by name=value fields.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::api {

using LogField = std::pair<std::string_view, std::string>;

// "text name=value name=value".
std::string log_line(std::string_view text, std::initializer_list<LogField> fields);

}  // namespace quorvane::api
