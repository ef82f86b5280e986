#include "api/quant_payload.h"

#include "common/error.h"

namespace quorvane::api {

Json parse_quant_payload(const Json& value, const Json& fallback) {
  if (value.is_null()) return fallback;
  if (value.is_object() || value.is_array()) return value;
  if (!value.is_string()) throw Error("payload must be JSON");
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty()) return fallback;
  return parse_json(text);
}

}  // namespace quorvane::api
