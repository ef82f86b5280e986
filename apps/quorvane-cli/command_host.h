// The host of a command other than `call`: the command line's start-up (data folder, log) and
// the system platform.
#pragma once
#include <optional>

#include "api/host_context.h"

namespace quorvane::cli {

inline constexpr int kExitStartup = 1;

// The host, or nullopt after the failure's message on standard error (exit kExitStartup).
std::optional<api::HostContext> start_command_host();

}  // namespace quorvane::cli
