// Deleting old log files at start.
#pragma once
#include <filesystem>

namespace quorvane::shell {

inline constexpr int kLogKeepDays = 7;

// Deletes every entry of log_dir named "quorvane_*.log*" last modified more than keep_days × 86400
// seconds ago. Errors on single files are ignored.
void cleanup_old_logs(const std::filesystem::path& log_dir, int keep_days = kLogKeepDays);

}  // namespace quorvane::shell
