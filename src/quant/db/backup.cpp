#include "quant/db/backup.h"

#include <sqlite3.h>

#include <chrono>

#include "common/error.h"
#include "common/time.h"
#include "quant/db/connection.h"

namespace quorvane::quant::db {
namespace {

constexpr std::string_view kDefaultReason = "mutation";
constexpr const char* kBackupFolder = "backups";

bool is_reason_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-';
}

std::string backup_file_name(const std::string& reason) {
  const auto now = std::chrono::system_clock::now();
  const std::string micro = local_iso_micro(now);  // YYYY-MM-DDTHH:MM:SS.ffffff
  std::string stamp = format_local(now, "%Y%m%d-%H%M%S");
  stamp += '-';
  stamp += micro.substr(micro.size() - 6);
  return "quant-before-" + reason + "-" + stamp + ".sqlite3";
}

void copy_database(const std::filesystem::path& source, const std::filesystem::path& target) {
  const Connection from = Connection::open_read_only(source);
  const Connection to = Connection::open_plain(target);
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

}  // namespace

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
  const std::filesystem::path folder = db_path.parent_path() / kBackupFolder;
  std::filesystem::create_directories(folder);
  const std::string cleaned = clean_backup_reason(reason);
  const std::filesystem::path target = folder / backup_file_name(cleaned);
  copy_database(db_path, target);
  return BackupInfo{target.string(), now_iso(), cleaned};
}

}  // namespace quorvane::quant::db
