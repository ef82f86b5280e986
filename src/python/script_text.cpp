#include "python/script_text.h"

#include "common/json_reading.h"
#include "common/text.h"

namespace quorvane::python {

std::string clean_script_text(const Json& code) {
  const std::string raw = code.is_null() ? std::string() : text_form(code);
  std::string unified;
  unified.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      unified += raw[i];
      continue;
    }
    unified += '\n';
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  return strip_unicode_space(unified);
}

}  // namespace quorvane::python
