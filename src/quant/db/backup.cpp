#include "quant/db/backup.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "platform/files.h"
#include "quant/db/backup_folder.h"
#include "quant/db/connection.h"
#include "quant/db/damage.h"

namespace quorvane::quant::db {
namespace {

constexpr std::string_view kDefaultReason = "mutation";
constexpr int kBackupsTriedForRestore = 3;

bool is_reason_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-';
}

// The whole database of from, by SQLite's online backup, into the empty file at path. The copy
// keeps no journal of its own: a copy cut short is thrown away, not rolled back.
void write_copy(const Connection& from, const std::filesystem::path& path) {
  const Connection to = Connection::open_plain(path);
  to.exec("PRAGMA journal_mode = OFF");
  sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
  if (backup == nullptr) {
    throw Error(sqlite3_errmsg(to.handle()));
  }
  const int step_rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (step_rc != SQLITE_DONE) {
    throw Error(sqlite3_errstr(step_rc));
  }
}

// Copies the database into a new file of folder under a temporary name, published as target
// only once whole and on disk: a copy cut short (a full disk, a killed process) never takes the
// name of a backup.
void copy_database(const std::filesystem::path& source, const std::filesystem::path& target) {
  const Connection from = Connection::open_read_only(source);
  check_database_sound(from, source);
  const std::filesystem::path temporary =
      platform::create_temporary_file(target.parent_path(), kBackupTemporaryStem);
  try {
    write_copy(from, temporary);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  platform::publish_as_new_file(temporary, target);
}

// The quick check through SQLite directly: a damaged backup is skipped, not reported.
bool passes_quick_check(const std::filesystem::path& path) {
  std::error_code code;
  if (std::filesystem::file_size(path, code) == 0 || code || !file_length_fault(path).empty()) return false;
  // Immutable: the check leaves no log or shared-memory file beside the backup.
  const std::string uri = "file:" + uri_path(path) + "?immutable=1";
  sqlite3* db = nullptr;
  bool sound = false;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
      const unsigned char* verdict = sqlite3_column_text(check, 0);
      sound = verdict != nullptr && std::strcmp(reinterpret_cast<const char*>(verdict), "ok") == 0;
    }
    sqlite3_finalize(check);
  }
  sqlite3_close_v2(db);
  return sound;
}

}  // namespace

std::optional<std::filesystem::path> last_good_backup(const std::filesystem::path& db_path) {
  int tried = 0;
  for (const auto& backup : backups_newest_first(db_path.parent_path() / kBackupFolderName)) {
    if (tried++ == kBackupsTriedForRestore) break;
    if (passes_quick_check(backup)) return backup;
  }
  return std::nullopt;
}

Json BackupInfo::to_json() const {
  return Json{{"path", path}, {"createdAt", created_at}, {"reason", reason}};
}

Json backup_json(const std::optional<BackupInfo>& backup) {
  return backup ? backup->to_json() : Json(nullptr);
}

std::string clean_backup_reason(std::string_view reason) {
  if (reason.empty()) {
    reason = kDefaultReason;
  }
  std::string cleaned;
  bool in_run = false;
  for (const char ch : reason) {
    if (is_reason_char(ch)) {
      cleaned += ch;
      in_run = false;
    } else if (!in_run) {
      cleaned += '-';
      in_run = true;
    }
  }
  const auto first = cleaned.find_first_not_of('-');
  if (first == std::string::npos) {
    return std::string(kDefaultReason);
  }
  const auto last = cleaned.find_last_not_of('-');
  cleaned = cleaned.substr(first, last - first + 1).substr(0, kMaxBackupReasonChars);
  return cleaned;
}

std::optional<BackupInfo> backup_database_before_mutation(const std::filesystem::path& db_path,
                                                          std::string_view reason) {
  if (!std::filesystem::exists(db_path)) {
    return std::nullopt;
  }
  const std::filesystem::path folder = db_path.parent_path() / kBackupFolderName;
  std::filesystem::create_directories(folder);
  const std::string cleaned = clean_backup_reason(reason);
  const std::filesystem::path target = folder / backup_file_name(cleaned);
  copy_database(db_path, target);
  apply_backup_retention(folder, target);
  return BackupInfo{target.string(), now_iso(), cleaned};
}

}  // namespace quorvane::quant::db
