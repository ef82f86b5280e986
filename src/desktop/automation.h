// Automation mode: a WebDriver service that starts the program with --automation drives the
// window's own web view, and tests answer the file dialog through the environment. The service
// sets WEBKIT_INSPECTOR_SERVER for the program it starts; WebKit listens there for the session.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "api/chosen_files.h"
#include "desktop/file_dialog.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace quorvane::desktop {

// The argument that switches automation mode on; a WebDriver client lists it among the
// browser's arguments (capability webkitgtk:browserOptions, member args).
inline constexpr const char* kAutomationArgument = "--automation";
// Newline-separated paths that answer the file dialog in automation mode.
inline constexpr const char* kAutomationPickVariable = "QUORVANE_AUTOMATION_PICK";

// True when any argument equals --automation.
bool wants_automation(int argc, const char* const* argv);

// Switches the process into automation mode; there is no way back. Called before the window's
// web view is created, which then is created as controlled by automation.
void enter_automation_mode();
bool in_automation_mode();

// Lets context accept automation sessions; each session gets the application's name and
// version and is handed view (created controlled by automation) as its browsing context.
// view must outlive the context's sessions.
void accept_automation_sessions(WebKitWebContext* context, WebKitWebView* view);

// The answer a test gives the file dialog: in automation mode with QUORVANE_AUTOMATION_PICK
// set, its non-empty lines as paths (possibly none: a cancelled dialog); otherwise nullopt, and
// the dialog is shown.
std::optional<std::vector<std::filesystem::path>> automation_file_choice();

// The window's file dialog answered by automation_file_choice(): the paths as the files or the
// folder the page asked for. Given as WindowOptions::scripted_file_choice in automation mode.
std::optional<api::ChosenPaths> automation_dialog_answer(const FileDialogRequest& request);

}  // namespace quorvane::desktop
