// Full copy of the quant database into the backups folder before a destructive change.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane::quant::db {

inline constexpr std::size_t kMaxBackupReasonChars = 48;

struct BackupInfo {
  std::string path;        // full path of the copy
  std::string created_at;  // timestamp
  std::string reason;      // the cleaned reason

  Json to_json() const;  // path, createdAt, reason
};

// Runs of characters other than ASCII letters, digits, "_" and "-" become one "-"; "-" is
// stripped from both ends; the first 48 characters are kept; "mutation" when nothing is left.
std::string clean_backup_reason(std::string_view reason);

// Copies the database (read through a read-only connection) into
// backups/quant-before-<reason>-<YYYYmmdd-HHMMSS-micro>.sqlite3 with the online backup. The copy
// is written under a temporary name and takes its own only when whole and on disk; the folder
// then keeps what apply_backup_retention keeps (this copy always).
// Nullopt when the database file does not exist yet. A database failing the quick check is not
// copied (Error of ErrorKind::kCorruption; the writes that were to follow are refused). Throws
// Error when the copy fails, leaving no partial copy; an existing file is never written over.
std::optional<BackupInfo> backup_database_before_mutation(const std::filesystem::path& db_path,
                                                          std::string_view reason);

// The newest copy in the backups folder beside db_path that passes the quick check (the few
// newest are tried); nullopt when there is none.
std::optional<std::filesystem::path> last_good_backup(const std::filesystem::path& db_path);

// The BackupInfo as a document, or null.
Json backup_json(const std::optional<BackupInfo>& backup);

}  // namespace quorvane::quant::db
