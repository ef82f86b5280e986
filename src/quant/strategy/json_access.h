// Read access to members of documents that may not be objects.
#pragma once
#include <string_view>

#include "common/json.h"

namespace quorvane::quant::strategy {

// The member under key, or null when the value is not an object or lacks the key.
inline const Json& member_or_null(const Json& object, std::string_view key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

}  // namespace quorvane::quant::strategy
