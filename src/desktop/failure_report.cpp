#include "desktop/failure_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "common/log.h"

namespace quorvane::desktop {

namespace {

std::string demangled_type_name(const std::exception& failure) {
  const char* raw = typeid(failure).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(raw);
}

}  // namespace

std::string describe_failure(const std::exception& failure) {
  return demangled_type_name(failure) + ": " + failure.what();
}

void log_failure(std::string_view headline, const std::exception& failure) {
  log::error(std::string(headline) + failure.what());
  log::error("Traceback: " + describe_failure(failure));
}

}  // namespace quorvane::desktop
