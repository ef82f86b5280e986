// The text form of one message on the plugin worker's pipes: compact JSON, ASCII only.
#pragma once
#include <string>

#include "common/json.h"

namespace quorvane::plugin {

inline std::string worker_json(const Json& value) {
  return dump_json(value, JsonStyle{.pretty = false, .ensure_ascii = true});
}

}  // namespace quorvane::plugin
