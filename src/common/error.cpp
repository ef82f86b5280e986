#include "common/error.h"

namespace quorvane {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kInvalidInput: return "invalid_input";
    case ErrorKind::kNotFound: return "not_found";
    case ErrorKind::kNotSupported: return "not_supported";
    case ErrorKind::kIo: return "io";
    case ErrorKind::kBusy: return "busy";
    case ErrorKind::kTimeout: return "timeout";
    case ErrorKind::kRuntime: return "runtime";
    case ErrorKind::kCorruption: return "corruption";
    case ErrorKind::kCancelled: return "cancelled";
  }
  return "invalid_input";
}

void throw_not_supported_yet(std::string_view feature) {
  throw Error(ErrorKind::kNotSupported, std::string(feature) + " is not available in this build");
}

}  // namespace quorvane
