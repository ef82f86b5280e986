// Reading the document argument of a quant operation.
#pragma once
#include "common/json.h"

namespace quorvane::api {

// Null or "" -> fallback; an object or array unchanged; other text parsed as JSON (any value);
// anything else fails with "payload must be JSON". Throws Error (parse failures carry the
// reader's message).
Json parse_quant_payload(const Json& value, const Json& fallback = Json::object());

}  // namespace quorvane::api
