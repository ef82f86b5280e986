#include "command_host.h"

#include <cstdio>
#include <exception>

#include "app/startup.h"
#include "platform/system_platform.h"

namespace quorvane::cli {

std::optional<api::HostContext> start_command_host() {
  try {
    return api::HostContext{app::start_command_line(), platform::make_system_platform()};
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorvane-cli: %s\n", error.what());
    return std::nullopt;
  }
}

}  // namespace quorvane::cli
