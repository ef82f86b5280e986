// A W3C WebDriver session: the driven window's elements found by CSS selector, clicks, typing,
// scripts run in the page, screenshots, and waits that poll the page until it shows something.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"

namespace quorvane::testing {

// A command the service refused (its error code and message) or could not answer, or a wait
// that ran out of patience.
class WebDriverError : public std::runtime_error {
 public:
  explicit WebDriverError(const std::string& message, std::string code = {})
      : std::runtime_error(message), code_(std::move(code)) {}
  // The protocol's error code ("no such element", "invalid session id", ...); empty for a wait.
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

struct Element {
  std::string id;  // the service's reference of the element
};

class WebDriverSession {
 public:
  // Starts a session on the service at service_url (the driver starts the browser binary of
  // capabilities, which may take a while). Throws WebDriverError.
  WebDriverSession(std::string service_url, const Json& capabilities);
  ~WebDriverSession();  // ends the session, and the driver closes the browser
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  // What the service reports of the browser it started (browserName, browserVersion, ...).
  const Json& capabilities() const { return capabilities_; }

  std::vector<Element> find_all(const std::string& css);
  void click(const Element& element);
  void type(const Element& element, const std::string& text);
  std::string text(const Element& element);
  // Runs script as the body of a function given args (arguments[0], ...) and
  // answers its return value; a returned Promise is awaited. What the script throws is thrown
  // as WebDriverError.
  Json execute(const std::string& script, const Json& args = Json::array());
  std::string current_url();
  // Saves the view's contents as a PNG file, creating its folder.
  void screenshot(const std::filesystem::path& png);
  // Saves element as it is drawn, scrolled into view.
  void screenshot(const Element& element, const std::filesystem::path& png);

  // The first element matching css, once there is one. Throws WebDriverError after kPatience.
  Element wait_for(const std::string& css);
  // Waits until the first element matching css shows text (a part of its rendered text).
  Element wait_for_text(const std::string& css, const std::string& text);
  // Waits until script (as in execute) answers true.
  void wait_until(const std::string& script, const std::string& what);

  // Ends the session now (the destructor then does nothing).
  void close();

 private:
  void save_png(const std::string& path, const std::filesystem::path& png);
  Json command(const std::string& method, const std::string& path,
               const std::optional<Json>& body = std::nullopt);

  std::string service_url_;
  std::string session_id_;
  Json capabilities_;
};

}  // namespace quorvane::testing
