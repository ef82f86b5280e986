// The real platform of this machine: posix_spawn for children, xdg-open for the desktop, libcurl
// for HTTP.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvane::platform {

// Settings of the HTTP client. The defaults are the shipped behaviour; tests point the client at
// their own server.
struct HttpClientOptions {
  // A file of trusted roots in PEM form, used instead of the system's; empty: the system's.
  std::filesystem::path ca_file;
  // Connection overrides in the form "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT": a request for
  // HOST:PORT connects there while the name sent and verified stays HOST; an empty PORT matches
  // any port. Empty by default. Connections go to public addresses only, except to the targets
  // written here as address literals (platform/address_guard.h).
  std::vector<std::string> connect_to;
  // A file of roots in PEM form trusted beside the system's (or beside ca_file); empty: none.
  std::filesystem::path extra_ca_file;
};

std::shared_ptr<Platform> make_system_platform(HttpClientOptions http_options = {});

}  // namespace quorvane::platform
