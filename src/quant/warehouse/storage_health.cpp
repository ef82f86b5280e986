#include "quant/warehouse/storage_health.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "quant/db/backup_folder.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_column_build.h"
#include "quant/warehouse/bar_column_store.h"

namespace quorvane::quant::warehouse {

namespace {

namespace fs = std::filesystem;

long long size_of(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<long long>(size);
}

std::string file_time(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(path, error);
  if (error) return "";
  return local_iso_seconds(
      std::chrono::time_point_cast<SystemTime::duration>(fs::file_time_type::clock::to_sys(written)));
}

Json column_store(const db::Connection& connection, const fs::path& db_path) {
  const fs::path path = bar_column_file_path(db_path);
  std::string state = "absent";
  std::string version;
  std::error_code error;
  if (fs::exists(path, error)) {
    try {
      const std::shared_ptr<const BarColumnFile> file = BarColumnFile::map(path);
      version = file->stamp().dataset_version;
      state = file->stamp() == read_column_stamp(connection) ? "current" : "stale";
    } catch (const Error&) {
      state = "damaged";
    }
  }
  return Json{{"path", path.string()},
              {"state", state},
              {"present", state != "absent"},
              {"stale", state == "stale"},
              {"sizeBytes", size_of(path)},
              {"datasetVersion", version}};
}

struct BackupFolder {
  long long count = 0;
  long long bytes = 0;
  fs::path newest;
};

// The copies before mutation in the folder.
BackupFolder backups_in(const fs::path& folder) {
  BackupFolder found;
  const std::vector<fs::path> copies = db::backups_newest_first(folder);
  found.count = static_cast<long long>(copies.size());
  for (const fs::path& copy : copies) found.bytes += size_of(copy);
  if (!copies.empty()) found.newest = copies.front();
  return found;
}

Json backup_document(const fs::path& path) {
  if (path.empty()) return Json();
  return Json{{"path", path.string()}, {"createdAt", file_time(path)},
              {"sizeBytes", size_of(path)}};
}

Json disk(const fs::path& folder) {
  std::error_code error;
  const fs::space_info space = fs::space(folder, error);
  return Json{{"path", folder.string()},
              {"freeBytes", error ? 0 : static_cast<long long>(space.available)},
              {"capacityBytes", error ? 0 : static_cast<long long>(space.capacity)}};
}

}  // namespace

Json storage_health(const db::Connection& connection, const db::QuantPaths& paths) {
  const BackupFolder backups = backups_in(paths.backups);
  const Json columns =
      db::read_snapshot(connection, [&] { return column_store(connection, paths.database); });
  return Json{{"ok", true},
              {"database", Json{{"path", paths.database.string()},
                                {"sizeBytes", size_of(paths.database)},
                                {"walBytes", size_of(paths.database.string() + "-wal")}}},
              {"columnStore", columns},
              {"newestBackup", backup_document(backups.newest)},
              {"backupCount", backups.count},
              {"backupBytes", backups.bytes},
              {"disk", disk(paths.root)}};
}

}  // namespace quorvane::quant::warehouse
