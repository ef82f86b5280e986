#include "quant/db/damage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/mutex.h"
#include "common/time.h"
#include "quant/db/backup.h"
#include "quant/db/connection.h"

namespace quorvane::quant::db {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderBytes = 100;
constexpr std::string_view kHeaderMagic{"SQLite format 3\0", 16};
constexpr std::size_t kMinPageSize = 512;
constexpr std::size_t kMaxPageSize = 65536;

// What makes a file the same file: a restored or new database differs in one of these.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Files found damaged in this process, as they were when found.
class DamagedFiles {
 public:
  void mark(const fs::path& path) {
    std::optional<FileIdentity> identity = identity_of(path);
    if (!identity) return;
    MutexLock guard(mutex_);
    files_[key_of(path)] = *identity;
  }

  bool contains(const fs::path& path) {
    MutexLock guard(mutex_);
    auto found = files_.find(key_of(path));
    if (found == files_.end()) return false;
    if (identity_of(path) == found->second) return true;
    files_.erase(found);  // replaced since: judged afresh
    return false;
  }

 private:
  static std::string key_of(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

  Mutex mutex_;
  std::map<std::string, FileIdentity> files_ GUARDED_BY(mutex_);
};

DamagedFiles& damaged_files() {
  static DamagedFiles files;
  return files;
}

bool is_damage_code(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::uintmax_t file_size_or_zero(const fs::path& path) {
  std::error_code code;
  const std::uintmax_t size = fs::file_size(path, code);
  return code ? 0 : size;
}

fs::path beside(const fs::path& db_path, std::string_view suffix) {
  fs::path path = db_path;
  path += suffix;
  return path;
}

// A write-ahead log or rollback journal holding data: the main file may then be mid-change.
bool has_pending_log(const fs::path& db_path) {
  return file_size_or_zero(beside(db_path, "-wal")) > 0 || file_size_or_zero(beside(db_path, "-journal")) > 0;
}

std::uint32_t big_endian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// What is wrong with a database file of `size` bytes starting with header; empty when sound.
std::string header_fault(const std::array<unsigned char, kHeaderBytes>& header, std::uintmax_t size) {
  if (std::memcmp(header.data(), kHeaderMagic.data(), kHeaderMagic.size()) != 0) return "file is not a database";
  std::uint32_t page_size = big_endian(&header[16], 2);
  if (page_size == 1) page_size = kMaxPageSize;
  if (page_size < kMinPageSize || page_size > kMaxPageSize || (page_size & (page_size - 1)) != 0) {
    return "database header names no valid page size";
  }
  if (size % page_size != 0) return "database file does not end on a page boundary";
  const std::uint32_t header_pages = big_endian(&header[28], 4);
  const bool pages_valid = big_endian(&header[24], 4) == big_endian(&header[92], 4);
  if (pages_valid && size < std::uintmax_t{header_pages} * page_size) return "database file is shorter than its header says";
  return "";
}

// What is wrong with a database file of size bytes whose header was read (nullptr: the file is
// shorter than one); empty for an empty file, or while a log holds pages beyond its end.
std::string length_fault(const fs::path& db_path, std::uintmax_t size,
                         const std::array<unsigned char, kHeaderBytes>* header) {
  if (size == 0 || has_pending_log(db_path)) return "";
  if (header == nullptr) return "file is shorter than a database header";
  return header_fault(*header, size);
}

}  // namespace

Error damaged_database_error(const fs::path& db_path, std::string_view detail) {
  const std::optional<fs::path> backup = last_good_backup(db_path);
  std::string message = "量化数据库文件已损坏：" + db_path.string() + "（" + std::string(detail) + "）。写入已被拒绝，";
  message += backup ? "请用最近的完好备份恢复：" + backup->string() : std::string("没有可用的完好备份");
  return Error(ErrorKind::kCorruption, message);
}

Error sqlite_error(sqlite3* db, int rc) {
  const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!is_damage_code(rc)) return Error(message);
  const char* filename = db ? sqlite3_db_filename(db, "main") : nullptr;
  if (filename == nullptr || *filename == '\0') return Error(ErrorKind::kCorruption, message);
  damaged_files().mark(filename);
  return damaged_database_error(filename, message);
}

void check_database_sound(const Connection& connection, const fs::path& db_path) {
  Statement check = connection.prepare("PRAGMA quick_check(1)");
  std::string verdict = check.step() ? check.text(0) : std::string("no answer from the quick check");
  if (verdict == "ok") return;
  std::replace(verdict.begin(), verdict.end(), '\n', ' ');
  damaged_files().mark(db_path);
  throw damaged_database_error(db_path, verdict);
}

void refuse_writes_if_damaged(const fs::path& db_path) {
  if (db_path.empty()) return;  // a temporary or in-memory database
  if (damaged_files().contains(db_path)) throw damaged_database_error(db_path, "此前的检查已发现损坏");
}

std::string file_length_fault(const fs::path& db_path) {
  const int fd = ::open(db_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";  // missing or unreadable: SQLite reports it
  struct stat info {};
  std::array<unsigned char, kHeaderBytes> header{};
  const bool stated = ::fstat(fd, &info) == 0;
  const ssize_t read_bytes = stated ? ::pread(fd, header.data(), header.size(), 0) : -1;
  ::close(fd);
  if (!stated || !S_ISREG(info.st_mode)) return "";
  return length_fault(db_path, static_cast<std::uintmax_t>(info.st_size),
                      read_bytes == static_cast<ssize_t>(kHeaderBytes) ? &header : nullptr);
}

void check_file_length(const Connection& connection, const fs::path& db_path) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return;
  }
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < 0) return;
  std::array<unsigned char, kHeaderBytes> header{};
  const int read = file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0);
  if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ) return;  // SQLite reports it
  const std::string fault =
      length_fault(db_path, static_cast<std::uintmax_t>(size), read == SQLITE_OK ? &header : nullptr);
  if (fault.empty()) return;
  damaged_files().mark(db_path);
  throw damaged_database_error(db_path, fault);
}

void set_aside_empty_database(const fs::path& db_path) {
  std::error_code code;
  if (!fs::is_regular_file(fs::symlink_status(db_path, code)) || fs::file_size(db_path, code) != 0 || code) return;
  if (has_pending_log(db_path)) return;  // the pages live in the log
  const fs::path aside =
      beside(db_path, ".empty-" + format_local(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"));
  fs::rename(db_path, aside, code);
  if (code) throw Error(ErrorKind::kIo, "cannot move the empty database file " + db_path.string() + " aside: " + code.message());
  log::warning("[QUANT] empty database file moved aside: " + db_path.string() + " -> " + aside.string() +
               "; a new database is created");
}

}  // namespace quorvane::quant::db
