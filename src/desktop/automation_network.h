// The network of automation mode: a test maps the allow-listed host names to its own
// provider-shaped server on this machine and has that server's CA trusted beside the system's
// roots, so the real window reaches it under the shipped names. Outside automation mode the
// variables are ignored with a warning: a normal run always talks to the providers themselves.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_platform.h"

namespace quorvane::desktop {

// "HOST=ADDRESS:PORT" entries separated by commas or line breaks; HOST "*" stands for every
// allow-listed host. ADDRESS is a loopback literal (127.0.0.1, [::1]).
inline constexpr const char* kAutomationResolveVariable = "QUORVANE_AUTOMATION_RESOLVE";
// A PEM file of roots trusted beside the system's.
inline constexpr const char* kAutomationCaVariable = "QUORVANE_AUTOMATION_CA";

// The HTTP client's connection overrides for mapping ("HOST::ADDRESS:PORT", any port of HOST);
// "*" expands to hosts. Throws Error naming the first entry that is not HOST=LOOPBACK:PORT.
std::vector<std::string> connection_overrides(std::string_view mapping,
                                              const std::vector<std::string>& hosts);

// The HTTP client's settings of this run: with automation, the mapping and the CA of the
// variables above (Error when they are malformed); without, the shipped settings, with a
// warning line for each variable that is set.
platform::HttpClientOptions http_client_options(bool automation,
                                                const std::vector<std::string>& hosts);

}  // namespace quorvane::desktop
