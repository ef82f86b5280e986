// Start-up of the two front ends: the process role, data directory, log folder, log handlers and,
// for the desktop, the old-log clean-up and the banner.
#pragma once
#include <string_view>

#include "app/app_paths.h"

namespace quorvane::app {

inline constexpr const char* kPluginWorkerArgument = "--quant-plugin-worker";

// True when any argument equals --quant-plugin-worker.
bool wants_plugin_worker(int argc, const char* const* argv);

inline constexpr std::string_view kQuietConsoleVariable = "QUORVANE_QUIET_IMPORT";
inline constexpr std::string_view kBannerRule =
    "============================================================";  // 60 equals signs

// Desktop start: resolves the data directory (may migrate), creates the log folder, deletes old
// logs, opens the log (file, and the console when there is one and QUORVANE_QUIET_IMPORT is not
// "1") and writes the five banner lines. Closed standard streams are first pointed at /dev/null.
// Throws Error (kIo) when the log folder cannot be created.
AppPaths start_desktop();

// Command-line start: the same data directory and log file, the file handler only, no banner.
// Throws Error (kIo) when the log folder cannot be created.
AppPaths start_command_line();

// The two closing lines of a desktop run: the end time and the rule.
void log_end_of_run();

// True when the process has a standard output and console logging is not silenced.
bool console_logging_wanted(bool has_stdout);

}  // namespace quorvane::app
