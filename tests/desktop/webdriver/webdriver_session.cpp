#include "desktop/webdriver/webdriver_session.h"

#include <glib.h>

#include <fstream>
#include <functional>
#include <thread>

#include "common/json_reading.h"
#include "desktop/e2e/desktop_process.h"
#include "desktop/webdriver/http_json.h"

namespace quorvane::testing {

namespace {

// The key under which the protocol names an element.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
// The member under which execute's wrapper hands back what the script threw.
constexpr const char* kScriptFailureKey = "quorvaneE2eScriptFailure";
// One command may start the browser or wait for a busy page: more than any poll.
constexpr std::chrono::seconds kCommandTimeout{180};
// Waits poll the page this often, so that the timings taken around them are close to the page's.
constexpr std::chrono::milliseconds kPagePollInterval{20};

std::string error_code(const HttpReply& reply) {
  const Json& code = member_or_null(member_or_null(reply.body, "value"), "error");
  return code.is_string() ? code.get<std::string>() : std::string();
}

std::string describe_refusal(const HttpReply& reply) {
  if (reply.status == 0) return "no answer: " + reply.failure;
  return std::to_string(reply.status) + " " + error_code(reply) + ": " +
         member_or_null(member_or_null(reply.body, "value"), "message").dump();
}

// The browser has gone (it ended or crashed): nothing will ever show.
bool session_lost(const WebDriverError& refused) { return refused.code() == "invalid session id"; }

// Polls found until it answers something, or throws naming what was awaited. A command refused
// meanwhile is tried again (a page that navigates or redraws replaces its elements and aborts
// scripts), unless the session is lost; the last refusal is named when the wait gives up.
template <typename T>
T poll(const std::function<std::optional<T>()>& found, const std::string& what) {
  const auto start = std::chrono::steady_clock::now();
  std::string last_refusal;
  while (before_deadline(start)) {
    try {
      if (std::optional<T> value = found()) return *value;
    } catch (const WebDriverError& refused) {
      if (session_lost(refused)) throw;
      last_refusal = refused.what();
    }
    std::this_thread::sleep_for(kPagePollInterval);
  }
  throw WebDriverError("gave up waiting for " + what +
                       (last_refusal.empty() ? "" : " (last refusal: " + last_refusal + ")"));
}

}  // namespace

WebDriverSession::WebDriverSession(std::string service_url, const Json& capabilities)
    : service_url_(std::move(service_url)) {
  const Json answer = command("POST", "/session", Json{{"capabilities", capabilities}});
  session_id_ = member_or_null(answer, "sessionId").get<std::string>();
  capabilities_ = member_or_null(answer, "capabilities");
}

WebDriverSession::~WebDriverSession() {
  try {
    close();
  } catch (const WebDriverError&) {
    // The browser is gone already; the service's process group is stopped after this.
  }
}

void WebDriverSession::close() {
  if (session_id_.empty()) return;
  const std::string path = "/session/" + session_id_;
  session_id_.clear();
  command("DELETE", path);
}

Json WebDriverSession::command(const std::string& method, const std::string& path,
                               const std::optional<Json>& body) {
  const HttpReply reply = http_json(method, service_url_ + path, body, kCommandTimeout);
  if (reply.status != 200) {
    throw WebDriverError(method + " " + path + " refused: " + describe_refusal(reply),
                         error_code(reply));
  }
  return member_or_null(reply.body, "value");
}

std::vector<Element> WebDriverSession::find_all(const std::string& css) {
  const Json found = command("POST", "/session/" + session_id_ + "/elements",
                             Json{{"using", "css selector"}, {"value", css}});
  std::vector<Element> elements;
  for (const Json& item : found) elements.push_back({item.at(kElementKey).get<std::string>()});
  return elements;
}

void WebDriverSession::click(const Element& element) {
  command("POST", "/session/" + session_id_ + "/element/" + element.id + "/click", Json::object());
}

void WebDriverSession::type(const Element& element, const std::string& text) {
  command("POST", "/session/" + session_id_ + "/element/" + element.id + "/value",
          Json{{"text", text}});
}

std::string WebDriverSession::text(const Element& element) {
  return command("GET", "/session/" + session_id_ + "/element/" + element.id + "/text")
      .get<std::string>();
}

Json WebDriverSession::execute(const std::string& script, const Json& args) {
  const Json answer = command(
      "POST", "/session/" + session_id_ + "/execute/async",
      Json{{"script", "const done = arguments[arguments.length - 1];"
                      "Promise.resolve().then(() => (function () {" + script + "}).apply(null, "
                      "Array.prototype.slice.call(arguments, 0, -1))).then(done, "
                      "e => done({" + std::string(kScriptFailureKey) + ": String(e)}));"},
           {"args", args}});
  const Json& failure = member_or_null(answer, kScriptFailureKey);
  if (!failure.is_null()) throw WebDriverError("script failed: " + failure.dump());
  return answer;
}

std::string WebDriverSession::current_url() {
  return command("GET", "/session/" + session_id_ + "/url").get<std::string>();
}

void WebDriverSession::screenshot(const std::filesystem::path& png) {
  save_png("/session/" + session_id_ + "/screenshot", png);
}

void WebDriverSession::screenshot(const Element& element, const std::filesystem::path& png) {
  save_png("/session/" + session_id_ + "/element/" + element.id + "/screenshot", png);
}

void WebDriverSession::save_png(const std::string& path, const std::filesystem::path& png) {
  const std::string encoded = command("GET", path).get<std::string>();
  gsize size = 0;
  guchar* bytes = g_base64_decode(encoded.c_str(), &size);
  std::filesystem::create_directories(png.parent_path());
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                             static_cast<std::streamsize>(size));
  g_free(bytes);
}

Element WebDriverSession::wait_for(const std::string& css) {
  return poll<Element>([&]() -> std::optional<Element> {
    std::vector<Element> found = find_all(css);
    if (found.empty()) return std::nullopt;
    return found.front();
  }, css);
}

Element WebDriverSession::wait_for_text(const std::string& css, const std::string& text) {
  // The page's own rendered text: the protocol's visible-text reading skips the rows of the
  // virtualised tables.
  wait_until("const found = document.querySelector(" + Json(css).dump() +
                 "); return !!found && found.innerText.includes(" + Json(text).dump() + ");",
             "\"" + text + "\" in " + css);
  return wait_for(css);
}

void WebDriverSession::wait_until(const std::string& script, const std::string& what) {
  poll<bool>([&]() -> std::optional<bool> {
    if (execute(script) == true) return true;
    return std::nullopt;
  }, what);
}

}  // namespace quorvane::testing
