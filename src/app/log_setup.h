// Set-up of the process log for the app: the rotating log file, the console, the filter for the
// web-view shell's harmless shutdown failure, and the removal of old log files at start.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/log_handlers.h"

namespace quorvane::app {

inline constexpr std::uintmax_t kLogFileMaxBytes = 2 * 1024 * 1024;  // 2 MiB
inline constexpr int kLogFileBackupCount = 3;
inline constexpr int kLogKeepDays = 7;
// Logger of the web-view shell's own messages.
inline constexpr std::string_view kWebViewLoggerName = "webview";

struct LogSettings {
  std::filesystem::path log_file;
  bool console = false;  // also write to standard output
};

// Replaces the handlers: the rotating log file, and standard output when asked; both at INFO and
// with the benign web-view shutdown filter. Throws Error when the file cannot be opened.
void configure_process_log(const LogSettings& settings);

// True when the text names both "ObjectDisposedException" and "WebView2": the harmless failure
// of a web view torn down while callbacks are still pending.
bool is_benign_webview_shutdown_error_text(std::string_view text);

// Drops records of the web-view shell's logger whose message (plus trace) is that benign failure.
class BenignWebViewShutdownFilter final : public log::Filter {
 public:
  bool filter(const log::Record& record) const override;
};

// Deletes every entry of log_dir named "quorvane_*.log*" last modified more than keep_days × 86400
// seconds ago. Errors on single files are ignored.
void cleanup_old_logs(const std::filesystem::path& log_dir, int keep_days = kLogKeepDays);

}  // namespace quorvane::app
