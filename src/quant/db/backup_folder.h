// The folder of database copies: their names, the newest-first listing, and the rule that bounds
// how many copies and bytes it keeps.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::quant::db {

inline constexpr const char* kBackupFolderName = "backups";

// A full copy of a 5,000-stock warehouse of ten years of bars is about 2.5 GB: the byte bound keeps
// the three newest such copies, a small warehouse keeps kKeptBackups.
inline constexpr std::size_t kKeptBackups = 10;
inline constexpr std::uintmax_t kKeptBackupBytes = 8ULL * 1024 * 1024 * 1024;

// Copies are written under this stem (see platform::create_temporary_file) until they are whole;
// it never begins a copy's own name.
inline constexpr const char* kBackupTemporaryStem = ".backup";

// "quant-before-" + reason + "-" + local time as YYYYmmdd-HHMMSS-micro + ".sqlite3".
std::string backup_file_name(const std::string& reason);

// The copies in folder (files named as backup_file_name does), newest first by the time in
// their names; nothing else in the folder is listed.
std::vector<std::filesystem::path> backups_newest_first(const std::filesystem::path& folder);

// Removes the copies beyond the newest kKeptBackups or beyond kKeptBackupBytes in all, newest
// first, and the temporary files of copies whose writer was killed. The copy newest (just
// written and whole) is always kept, whatever its size. Never throws.
void apply_backup_retention(const std::filesystem::path& folder, const std::filesystem::path& newest);

}  // namespace quorvane::quant::db
