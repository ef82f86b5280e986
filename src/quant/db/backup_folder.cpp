#include "quant/db/backup_folder.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

#include "common/time.h"
#include "platform/files.h"

namespace quorvane::quant::db {
namespace {

constexpr std::string_view kBackupPrefix = "quant-before-";
constexpr std::string_view kBackupExtension = ".sqlite3";
// "YYYYmmdd-HHMMSS-ffffff" before the extension: backup names sort by time on it.
constexpr std::size_t kBackupStampChars = 22;

bool is_backup_name(const std::string& name) {
  return name.starts_with(kBackupPrefix) && name.ends_with(kBackupExtension) &&
         name.size() >= kBackupPrefix.size() + kBackupStampChars + kBackupExtension.size();
}

std::string stamp_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.substr(name.size() - kBackupExtension.size() - kBackupStampChars, kBackupStampChars);
}

}  // namespace

std::string backup_file_name(const std::string& reason) {
  const auto now = std::chrono::system_clock::now();
  const std::string micro = local_iso_micro(now);  // YYYY-MM-DDTHH:MM:SS.ffffff
  std::string stamp = format_local(now, "%Y%m%d-%H%M%S");
  stamp += '-';
  stamp += micro.substr(micro.size() - 6);
  return std::string(kBackupPrefix) + reason + "-" + stamp + std::string(kBackupExtension);
}

std::vector<std::filesystem::path> backups_newest_first(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code code;
  for (auto entry = std::filesystem::directory_iterator(folder, code);
       !code && entry != std::filesystem::directory_iterator(); entry.increment(code)) {
    if (is_backup_name(entry->path().filename().string())) files.push_back(entry->path());
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return stamp_of(a) > stamp_of(b); });
  return files;
}

void apply_backup_retention(const std::filesystem::path& folder, const std::filesystem::path& newest) {
  platform::remove_abandoned_temporaries(folder / kBackupTemporaryStem);
  std::size_t kept = 0;
  std::uintmax_t kept_bytes = 0;
  bool full = false;  // once a copy is dropped, every older one is dropped too
  for (const auto& copy : backups_newest_first(folder)) {
    std::error_code code;
    const std::uintmax_t bytes = std::filesystem::file_size(copy, code);
    const std::uintmax_t size = code ? 0 : bytes;
    if (copy == newest) {
      ++kept;
      kept_bytes += size;
      continue;
    }
    full = full || kept + 1 > kKeptBackups || kept_bytes + size > kKeptBackupBytes;
    if (full) {
      std::filesystem::remove(copy, code);
    } else {
      ++kept;
      kept_bytes += size;
    }
  }
}

}  // namespace quorvane::quant::db
