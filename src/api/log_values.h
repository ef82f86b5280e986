// Values shortened for log lines.
#pragma once
#include <cstddef>
#include <string>

#include "common/json.h"

namespace quorvane::api {

inline constexpr std::size_t kShortLogValueChars = 120;

// Text form of the value, cut to limit code points with "..." appended when it was longer.
std::string short_log_value(const Json& value, std::size_t limit = kShortLogValueChars);

}  // namespace quorvane::api
