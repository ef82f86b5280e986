#include "quant/db/connection.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "common/error.h"

namespace quorvane::quant::db {

Connection Connection::open_with(const std::string& filename, int flags) {
  sqlite3* db = nullptr;
  // A connection belongs to one operation on one thread: SQLite's per-call locking is not needed.
  const int rc = sqlite3_open_v2(filename.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection connection(db);  // closes the handle on failure, too
  if (rc != SQLITE_OK) {
    throw Error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, kOpenBusyWaitMs);
  return connection;
}

Connection Connection::open(const std::filesystem::path& db_path) {
  if (db_path.has_parent_path()) {
    std::filesystem::create_directories(db_path.parent_path());
  }
  Connection connection =
      open_with(db_path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Only a new, empty file takes this page size; an existing database keeps its own.
  connection.exec("PRAGMA page_size = " + std::to_string(kNewDatabasePageSize));
  connection.exec("PRAGMA foreign_keys = ON");
  connection.exec("PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs));
  try {
    connection.exec("PRAGMA journal_mode = WAL");
  } catch (const Error&) {
    // Stays in the file's current journal mode.
  }
  return connection;
}

Connection Connection::open_read_only(const std::filesystem::path& db_path) {
  std::string uri = "file:";
  for (const char ch : db_path.string()) {
    // Characters with a meaning inside a URI are escaped; the rest of the path is kept.
    if (ch == '?' || ch == '#' || ch == '%') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(ch);
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    } else {
      uri += ch;
    }
  }
  uri += "?mode=ro";
  return open_with(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

Connection Connection::open_plain(const std::filesystem::path& db_path) {
  return open_with(db_path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Statement Connection::prepare(std::string_view sql) const { return Statement(db_, sql); }

void Connection::exec(std::string_view sql) const {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string what = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw Error(what);
  }
}

void Connection::set_page_cache_kib(int kib) const {
  exec("PRAGMA cache_size = -" + std::to_string(kib));
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

}  // namespace quorvane::quant::db
