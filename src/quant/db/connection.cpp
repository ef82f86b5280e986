#include "quant/db/connection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/error.h"
#include "quant/db/damage.h"

namespace quorvane::quant::db {

namespace {

constexpr long long kKeptLogBytes = 256LL << 20;

// Makes a new database file under a private name and links it into place, so that the file at
// db_path is never seen empty: an empty file there is damage, not a database being born. When
// another process links its file first, that one is kept.
void create_database_file(const std::filesystem::path& db_path) {
  static std::atomic<unsigned> sequence{0};
  std::filesystem::path fresh = db_path;
  fresh += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
  try {
    Connection connection = Connection::open_plain(fresh);
    connection.exec("PRAGMA page_size = " + std::to_string(kNewDatabasePageSize));
    connection.exec("PRAGMA user_version = 0");  // writes the header page
  } catch (...) {
    std::filesystem::remove(fresh);
    throw;
  }
  const int linked = ::link(fresh.c_str(), db_path.c_str());
  const int link_error = errno;
  std::filesystem::remove(fresh);
  if (linked != 0 && link_error != EEXIST) {
    throw Error(ErrorKind::kIo, "cannot create " + db_path.string() + ": " + std::strerror(link_error));
  }
}

// Every operation opens its own connection, so the last one to close checkpoints the log after
// nearly every operation. The log file is then kept, emptied to zero bytes, rather than deleted:
// the next operation neither creates it again nor syncs the folder for it, and an empty log holds
// nothing a restored database file could pick up. While connections are open, a log restarted
// after a checkpoint keeps up to kKeptLogBytes.
void keep_empty_log_between_operations(const Connection& connection) {
  int persist = 1;
  sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  connection.exec("PRAGMA journal_size_limit = " + std::to_string(kKeptLogBytes));
}

}  // namespace

std::string uri_path(const std::filesystem::path& path) {
  std::string escaped;
  for (const char ch : path.string()) {
    // Characters with a meaning inside a URI are escaped; the rest of the path is kept.
    if (ch == '?' || ch == '#' || ch == '%') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(ch);
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += ch;
    }
  }
  return escaped;
}

Connection Connection::open_with(const std::string& filename, int flags) {
  sqlite3* db = nullptr;
  // A connection belongs to one operation on one thread: SQLite's per-call locking is not needed.
  const int rc = sqlite3_open_v2(filename.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection connection(db);  // closes the handle on failure, too
  if (rc != SQLITE_OK) {
    throw sqlite_error(db, rc);
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, kOpenBusyWaitMs);
  return connection;
}

Connection Connection::open(const std::filesystem::path& db_path) {
  if (db_path.has_parent_path()) {
    std::filesystem::create_directories(db_path.parent_path());
  }
  set_aside_empty_database(db_path);
  if (!std::filesystem::exists(db_path)) {
    create_database_file(db_path);
  }
  Connection connection =
      open_with(db_path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  check_file_length(connection, db_path);
  // Only a new, empty file takes this page size; an existing database keeps its own.
  connection.exec("PRAGMA page_size = " + std::to_string(kNewDatabasePageSize));
  connection.exec("PRAGMA foreign_keys = ON");
  connection.exec("PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs));
  try {
    connection.exec("PRAGMA journal_mode = WAL");
    keep_empty_log_between_operations(connection);
  } catch (const Error&) {
    // Stays in the file's current journal mode.
  }
  return connection;
}

Connection Connection::open_read_only(const std::filesystem::path& db_path) {
  std::string uri = "file:" + uri_path(db_path);
  uri += "?mode=ro";
  Connection connection = open_with(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  check_file_length(connection, db_path);
  return connection;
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
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    sqlite3_free(message);  // the same text as sqlite3_errmsg
    throw sqlite_error(db_, rc);
  }
}

void Connection::set_page_cache_kib(int kib) const {
  exec("PRAGMA cache_size = -" + std::to_string(kib));
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

}  // namespace quorvane::quant::db
