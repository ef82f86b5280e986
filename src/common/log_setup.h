// Set-up of the process log: which handlers the "Quorvane" log and its siblings write to.
#pragma once
#include <filesystem>
#include <memory>

#include "common/log_handlers.h"

namespace quorvane::log {

inline constexpr std::uintmax_t kLogFileMaxBytes = 2 * 1024 * 1024;  // 2 MiB
inline constexpr int kLogFileBackupCount = 3;
// Records below this level are not written at all.
inline constexpr Level kRootThreshold = Level::info;

struct LogSettings {
  std::filesystem::path log_file;
  bool console = false;  // also write to standard output
};

// Replaces the handlers: the rotating log file, and standard output when asked; both at INFO and
// with the benign web-view shutdown filter. Throws Error when the file cannot be opened.
void configure_process_log(const LogSettings& settings);
// Adds one handler as given (no threshold or filter added).
void add_handler(std::unique_ptr<Handler> handler);
// Removes (and closes) every handler.
void remove_handlers();

}  // namespace quorvane::log
