#include "api/log_values.h"

#include "common/numbers.h"
#include "common/text.h"

namespace quorvane::api {

std::string short_log_value(const Json& value, std::size_t limit) {
  std::string text = text_form(value);
  if (utf8_length(text) <= limit) return text;
  return utf8_cut(text, limit) + "...";
}

}  // namespace quorvane::api
