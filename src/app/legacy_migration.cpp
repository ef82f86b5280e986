/*
 * Copies the contents of older data folders into the current one and leaves the sources in place.
 * migrate_legacy_data prepares the target, migrate_folder walks each legacy folder and copy_entry
 * descends to the single files. Existing target files are kept, except that a smaller database
 * gives way to a larger one. File system errors end the work on one folder or one database without
 * reaching the caller.
 */
#include "app/legacy_migration.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <string_view>

#include "common/time.h"

namespace quorvane::app {

namespace fs = std::filesystem;

namespace {

// Matched only against direct children of the legacy folder; a deeper "logs" folder is still
// copied.
constexpr std::array<std::string_view, 5> kSkippedTopLevelNames = {
    "logs", "assets", "app_temp.html", "etf-dashboard.html", "sector-rotation-dashboard.html"};
constexpr std::string_view kDatabaseFileName = "quant.sqlite3";
constexpr std::string_view kBackupInfix = ".before-migration-";

// Copies the file and its permission bits and access/modification times.
void copy_with_times(const fs::path& source, const fs::path& destination) {
  // The copy comes before the times are set, because writing the file would change them again.
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing);
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return;
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
}

// A strictly larger legacy database replaces the target's, after a backup of the target's.
void replace_database_if_larger(const fs::path& source, const fs::path& destination) {
  try {
    // Size decides: 900 bytes replace 800, while an equal or smaller source changes nothing.
    if (fs::file_size(source) <= fs::file_size(destination)) return;
    const std::string stamp = format_local(std::chrono::system_clock::now(), "%Y%m%d%H%M%S");
    fs::path backup = destination;
    backup += std::string(kBackupInfix) + stamp + ".bak";
    // The backup must come first; if it throws, the target's database has not been touched.
    copy_with_times(destination, backup);
    copy_with_times(source, destination);
  } catch (const fs::filesystem_error&) {
    // The destination stays as it was.
  }
}

void copy_entry(const fs::path& source, const fs::path& destination) {
  if (fs::is_directory(source)) {
    for (const auto& child : fs::directory_iterator(source)) {
      copy_entry(child.path(), destination / child.path().filename());
    }
    return;
  }
  if (!fs::is_regular_file(source)) return;
  if (!fs::exists(destination)) {
    // Folders are created only for a file about to be copied, so empty legacy folders do not
    // appear in the target.
    fs::create_directories(destination.parent_path());
    copy_with_times(source, destination);
  } else if (destination.filename() == kDatabaseFileName) {
    replace_database_if_larger(source, destination);
  }
}

bool skipped_at_top_level(const fs::path& entry) {
  const std::string name = entry.filename().string();
  for (std::string_view skipped : kSkippedTopLevelNames) {
    if (name == skipped) return true;
  }
  return false;
}

// Resolves links for comparison; a path that cannot be resolved stands for itself.
fs::path comparable(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

void migrate_folder(const fs::path& legacy, const fs::path& target, const fs::path& target_id) {
  try {
    // Without the identity test, a legacy folder that is the target itself would be walked as its
    // own source.
    if (!fs::exists(legacy) || comparable(legacy) == target_id) return;
    for (const auto& entry : fs::directory_iterator(legacy)) {
      if (skipped_at_top_level(entry.path())) continue;
      copy_entry(entry.path(), target / entry.path().filename());
    }
  } catch (const fs::filesystem_error&) {
    // Ends the work on this folder; the start goes on.
  }
}

}  // namespace

void migrate_legacy_data(const fs::path& target, const std::vector<fs::path>& legacy_folders) {
  std::error_code ec;
  fs::create_directories(target, ec);
  // Taken after the folder is created, since canonical needs an existing path.
  const fs::path target_id = comparable(target);
  // Order matters: a file copied from an earlier folder exists by the time a later one is read and
  // is then kept, the database rule aside.
  for (const fs::path& legacy : legacy_folders) migrate_folder(legacy, target, target_id);
}

}  // namespace quorvane::app
