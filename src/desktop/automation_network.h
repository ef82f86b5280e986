// The network of automation mode: a test maps the allow-listed host names to its own
// provider-shaped server on this machine and has that server's CA trusted beside the system's
// roots, so the real window reaches it under the shipped names. Outside automation mode the
// variables are ignored with a warning: a normal run always talks to the providers themselves.
#pragma once
#include <string>
#include <vector>

#include "platform/system_platform.h"

namespace quorvane::desktop {

// A host mapping of platform/host_mapping.h; HOST "*" stands for every allow-listed host.
inline constexpr const char* kAutomationResolveVariable = "QUORVANE_AUTOMATION_RESOLVE";
// A PEM file of roots trusted beside the system's.
inline constexpr const char* kAutomationCaVariable = "QUORVANE_AUTOMATION_CA";

// The HTTP client's settings of this run: with automation, the mapping and the CA of the
// variables above (Error when they are malformed); without, the shipped settings, with a
// warning line for each variable that is set.
platform::HttpClientOptions http_client_options(bool automation,
                                                const std::vector<std::string>& hosts);

}  // namespace quorvane::desktop
