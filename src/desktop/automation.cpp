#include "desktop/automation.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "app/app_identity.h"
#include "common/log.h"

namespace quorvane::desktop {

namespace {

std::atomic<bool> automation_mode{false};

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// The driver reports the name and version it finds here as the session's browser.
WebKitApplicationInfo* application_info() {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  const std::string version(app::kAppVersion);
  std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app::kAppName).c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  return info;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  log::info(fmt::format("自动化会话已开始: {}", webkit_automation_session_get_id(session)));
  WebKitApplicationInfo* info = application_info();
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

}  // namespace

bool wants_automation(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kAutomationArgument) == 0) return true;
  }
  return false;
}

void enter_automation_mode() { automation_mode = true; }

bool in_automation_mode() { return automation_mode; }

void accept_automation_sessions(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

std::optional<std::vector<std::filesystem::path>> automation_file_choice() {
  const char* pick = std::getenv(kAutomationPickVariable);
  if (!in_automation_mode() || pick == nullptr) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  std::istringstream lines(pick);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) paths.emplace_back(line);
  }
  return paths;
}

std::optional<api::ChosenPaths> automation_dialog_answer(const FileDialogRequest& request) {
  std::optional<std::vector<std::filesystem::path>> paths = automation_file_choice();
  if (!paths) return std::nullopt;
  return api::ChosenPaths{std::move(*paths), request.folder};
}

}  // namespace quorvane::desktop
