#include "desktop/webdriver/webdriver_service.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "common/json_reading.h"
#include "desktop/webdriver/http_json.h"

namespace quorvane::testing {

namespace {

// A port nothing listens on now (the kernel's pick for a socket bound to port 0).
int free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

}  // namespace

std::optional<std::filesystem::path> find_webdriver() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / kWebDriverProgram;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

WebDriverService::WebDriverService(const std::filesystem::path& driver,
                                   const std::map<std::string, std::string>& env,
                                   const std::filesystem::path& scratch)
    : port_(free_port()),
      url_("http://127.0.0.1:" + std::to_string(port_)),
      process_(driver, {"--port=" + std::to_string(port_)}, env, scratch) {}

bool WebDriverService::wait_until_ready() {
  const auto start = std::chrono::steady_clock::now();
  while (before_deadline(start) && process_.running()) {
    const HttpReply reply = http_json("GET", url_ + "/status", std::nullopt, std::chrono::seconds(5));
    if (member_or_null(member_or_null(reply.body, "value"), "ready") == true) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

}  // namespace quorvane::testing
