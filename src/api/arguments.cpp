#include "api/arguments.h"

#include "common/numbers.h"

namespace quorvane::api {

std::string text_argument(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return text_form(value);
}

}  // namespace quorvane::api
