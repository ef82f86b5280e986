// An open SQLite database handle. One per operation; not shared between threads.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "quant/db/statement.h"

struct sqlite3;

namespace quorvane::quant::db {

// The wait of a busy database, once a connection is set up.
inline constexpr int kBusyTimeoutMs = 5000;
// The wait given while opening, before the set-up replaces it.
inline constexpr int kOpenBusyWaitMs = 10000;

// Page size of a newly created database: a bulk import writes a quarter of the pages (and WAL
// frames) it would write with SQLite's default of 4096.
inline constexpr int kNewDatabasePageSize = 16384;

// path for a "file:" URI: the characters with a meaning inside a URI escaped.
std::string uri_path(const std::filesystem::path& path);

class Connection {
 public:
  // The quant connection: creates the parent folder and the file when missing (a new file gets
  // kNewDatabasePageSize; an empty file is first moved aside), then foreign_keys ON,
  // busy_timeout 5000 and WAL (a failure of the WAL switch is ignored), its log kept empty
  // beside the file after the last connection closes. A file whose length shows damage is
  // refused with ErrorKind::kCorruption.
  //
  // Every failure SQLite reports as damage (SQLITE_CORRUPT, SQLITE_NOTADB) on any connection is
  // thrown as ErrorKind::kCorruption naming the file and its newest sound backup.
  static Connection open(const std::filesystem::path& db_path);
  // An existing database, read-only (URI mode=ro), no set-up; damage by length is refused.
  static Connection open_read_only(const std::filesystem::path& db_path);
  // A plain database file, created when missing, no set-up.
  static Connection open_plain(const std::filesystem::path& db_path);

  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Statement prepare(std::string_view sql) const;
  // Runs one or more statements, discarding rows. Throws Error with SQLite's message.
  void exec(std::string_view sql) const;
  // Lets this connection's page cache grow to kib kibibytes (bulk writes and full scans).
  void set_page_cache_kib(int kib) const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  static Connection open_with(const std::string& filename, int flags);

  sqlite3* db_ = nullptr;
};

}  // namespace quorvane::quant::db
