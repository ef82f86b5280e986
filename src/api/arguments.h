// Reading positional arguments as the operations need them.
#pragma once
#include <string>

#include "common/json.h"

namespace quorvane::api {

// Text unchanged, null as "", any other value in its text form.
std::string text_argument(const Json& value);

}  // namespace quorvane::api
