// Failure raised by service operations whose module is not in this build yet.
#pragma once
#include <string_view>

#include "common/error.h"

namespace quorvane::quant {

[[noreturn]] inline void not_available(std::string_view operation) {
  throw Error("quant operation not available yet: " + std::string(operation));
}

}  // namespace quorvane::quant
