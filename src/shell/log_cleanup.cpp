/*
 * Sweeps a log folder by file name and age, without entering subfolders. A folder that cannot be
 * opened ends the sweep quietly.
 */
#include "shell/log_cleanup.h"

#include <fnmatch.h>

#include <chrono>

namespace quorvane::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogFilePattern = "quorvane_*.log*";
constexpr int kSecondsPerDay = 86400;

}  // namespace

void cleanup_old_logs(const fs::path& log_dir, int keep_days) {
  // Widened before multiplying, because an int product would overflow above 24855 days.
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::seconds(
                                                             static_cast<long long>(keep_days) * kSecondsPerDay);
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (fnmatch(kLogFilePattern, name.c_str(), 0) != 0) continue;
    std::error_code file_ec;
    const auto modified = fs::last_write_time(entry.path(), file_ec);
    // An entry whose time cannot be read is kept, as is one exactly at the cutoff.
    if (file_ec || modified >= cutoff) continue;
    fs::remove(entry.path(), file_ec);
  }
}

}  // namespace quorvane::shell
