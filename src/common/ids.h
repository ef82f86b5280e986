// Record ids: a prefix, "_" and the 32 lowercase hex digits of a random version-4 UUID.
#pragma once
#include <string>
#include <string_view>

namespace quorvane {

std::string new_id(std::string_view prefix);

}  // namespace quorvane
