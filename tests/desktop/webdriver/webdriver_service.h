// The WebKitWebDriver service of one test: found on PATH, started on a free loopback port with
// the environment its browser should see (the browser inherits it), stopped with that browser.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "desktop/e2e/desktop_process.h"

namespace quorvane::testing {

inline constexpr const char* kWebDriverProgram = "WebKitWebDriver";

// The service's program; nullopt when it is not installed.
std::optional<std::filesystem::path> find_webdriver();

class WebDriverService {
 public:
  // Starts driver; its output goes to files in scratch.
  WebDriverService(const std::filesystem::path& driver,
                   const std::map<std::string, std::string>& env,
                   const std::filesystem::path& scratch);

  // "http://127.0.0.1:<port>".
  const std::string& url() const { return url_; }
  // True once the service answers that it is ready for a session.
  bool wait_until_ready();
  DesktopProcess& process() { return process_; }

 private:
  int port_;
  std::string url_;
  DesktopProcess process_;
};

}  // namespace quorvane::testing
