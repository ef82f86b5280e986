#include "api/log_lines.h"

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

}  // namespace quorvane::api
