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
  // A file of extra trusted roots in PEM form, used instead of the system's; empty: the system's.
  std::filesystem::path ca_file;
  // Connection overrides in the form "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT": a request for
  // HOST:PORT connects there while the name sent and verified stays HOST. Empty by default.
  std::vector<std::string> connect_to;
};

std::shared_ptr<Platform> make_system_platform(HttpClientOptions http_options = {});

}  // namespace quorvane::platform
