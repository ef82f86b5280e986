// The desktop window: prepares the pages, opens one GTK window with a web view showing the start
// page, runs until the window closes, and falls back to the system browser when it cannot.
#pragma once
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "api/quorvane_api.h"
#include "desktop/file_dialog.h"
#include "desktop/page_scripts.h"

namespace quorvane::desktop {

inline constexpr int kWindowWidth = 1400;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 650;

// Opens a URI with the desktop's default handler; false (with a reason in *error) when it could not.
using BrowserOpener = std::function<bool(const std::string& uri, std::string* error)>;
bool open_in_system_browser(const std::string& uri, std::string* error);

struct WindowOptions {
  // Folder of the shipped pages and assets (default_resource_dir() of the executable).
  std::filesystem::path resource_dir;
  // The update banner script, a complete <script> element; empty: none.
  std::string update_banner_script = desktop::update_banner_script();
  // Test mode: a page under the data directory shown instead of the start page. Empty: off.
  std::filesystem::path start_page_override;
  // Started by a WebDriver service (--automation): the window's web view is handed to its
  // sessions. Off in every normal run.
  bool automation = false;
  // Threads that run host calls.
  std::size_t call_threads = 4;
  // Automation runs: answers the file dialog without showing it. Empty: the real dialog.
  ScriptedFileChoice scripted_file_choice;
  // How the start page reaches the browser when the window fails.
  BrowserOpener open_in_browser = open_in_system_browser;
};

// "{display name} v{version} · 行业轮动 · 个股三维 · 资金研判".
std::string window_title();

// The window sequence: prepares the pages into the host's data directory, creates the window
// and blocks until it closes. Returns the exit status (0 after a normal close, a benign shutdown
// failure or the browser fallback). The caller writes the two closing lines afterwards.
// REQUIRES: called on the main thread, once per process.
int run_window(const api::QuorvaneAPI& host, const WindowOptions& options);

// After the window could not be created or failed while running: a benign shutdown failure is
// logged as information; any other is logged as an error and the start page opens in the browser.
void recover_from_window_failure(const std::exception& failure,
                                 const std::filesystem::path& start_page,
                                 const BrowserOpener& open_in_browser);

}  // namespace quorvane::desktop
