#include "desktop/automation_network.h"

#include <cstdlib>
#include <filesystem>

#include "common/error.h"
#include "common/log.h"
#include "platform/host_mapping.h"

namespace quorvane::desktop {

namespace {

void warn_if_set(const char* variable) {
  if (std::getenv(variable) != nullptr) {
    log::warning(std::string("[HTTP] ") + variable + " is ignored outside automation mode");
  }
}

}  // namespace

platform::HttpClientOptions http_client_options(bool automation,
                                                const std::vector<std::string>& hosts) {
  platform::HttpClientOptions options;
  if (!automation) {
    warn_if_set(kAutomationResolveVariable);
    warn_if_set(kAutomationCaVariable);
    return options;
  }
  if (const char* mapping = std::getenv(kAutomationResolveVariable)) {
    try {
      options.connect_to = platform::connection_overrides(mapping, hosts);
    } catch (const Error& e) {
      throw Error(std::string(kAutomationResolveVariable) + ": " + e.what());
    }
  }
  if (const char* ca = std::getenv(kAutomationCaVariable); ca != nullptr && *ca != '\0') {
    std::error_code failed;
    if (!std::filesystem::is_regular_file(ca, failed)) {
      throw Error(std::string(kAutomationCaVariable) + ": no such file: " + ca);
    }
    options.extra_ca_file = ca;
  }
  return options;
}

}  // namespace quorvane::desktop
