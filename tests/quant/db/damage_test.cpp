#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <tuple>

#include "common/error.h"
#include "common/log.h"
#include "common/log_handlers.h"
#include "quant/db/backup.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/db/transaction.h"
#include "support/temp_dir.h"
#include "support/captured_log.h"

namespace quorvane::quant::db {
namespace {

namespace fs = std::filesystem;

constexpr int kStocks = 3;
constexpr int kDaysPerStock = 400;

using Bar = std::tuple<std::string, std::string, std::string, double>;  // code, date, name, close

Bar bar_of(int stock, int day) {
  return {std::to_string(600000 + stock), "D" + std::to_string(10000 + day), "股票" + std::to_string(stock),
          10.0 + day * 0.01};
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sound database of daily bars over many pages, closed, with one sound backup beside it.
class DamagedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Connection connection = Connection::open(db_path_);
    init_schema(connection);
    Transaction unit(connection);
    Statement insert = connection.prepare(
        "INSERT INTO daily_bars VALUES (?1, ?2, ?3, ?4, ?4, ?4, ?4, 1000, 10000, 0.5, 1.2, 'csv', 'qfq', 'now')");
    for (int stock = 0; stock < kStocks; ++stock) {
      for (int day = 0; day < kDaysPerStock; ++day) {
        const auto [code, date, name, close] = bar_of(stock, day);
        insert.bind(1, code).bind(2, date).bind(3, name).bind(4, close);
        insert.run();
        insert.reset();
      }
    }
    unit.commit();
  }

  std::optional<BackupInfo> sound_backup() { return backup_database_before_mutation(db_path_, "sound"); }

  // Each file of the backups folder with a hash of its bytes.
  std::map<std::string, std::size_t> backups() const {
    std::map<std::string, std::size_t> files;
    for (const auto& entry : fs::directory_iterator(folder_.path() / "backups")) {
      files[entry.path().filename().string()] = std::hash<std::string>{}(file_bytes(entry.path()));
    }
    return files;
  }

  testing::TempDir folder_;
  fs::path db_path_ = folder_.path() / "quant.sqlite3";
};

void expect_corruption_naming(const std::function<void()>& body, const std::vector<std::string>& names) {
  try {
    body();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kCorruption) << e.what();
    for (const std::string& name : names) EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
  }
}

TEST_F(DamagedDatabaseTest, DamageRefusesWritesKeepsTheBackupAndNeverReadsAsNullRows) {
  const std::set<Bar> stored = [] {
    std::set<Bar> bars;
    for (int stock = 0; stock < kStocks; ++stock) {
      for (int day = 0; day < kDaysPerStock; ++day) bars.insert(bar_of(stock, day));
    }
    return bars;
  }();
  const std::string backup = sound_backup()->path;
  const std::pair<const char*, std::function<void(const fs::path&)>> damages[] = {
      {"1000 bytes cut from the end", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 1000); }},
      {"8 KiB of random bytes in a middle page",
       [](const fs::path& file) {
         const auto pages = fs::file_size(file) / kNewDatabasePageSize;
         std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(static_cast<std::streamoff>(pages / 2 * kNewDatabasePageSize));
         std::mt19937 random(7);
         for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(random() & 0xFF));
       }},
  };
  const std::string sound_file = file_bytes(db_path_);
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    std::ofstream(db_path_, std::ios::binary | std::ios::trunc) << sound_file;
    damage(db_path_);
    const auto backups_before = backups();

    // A mutation's copy comes first: refused, naming the file and the sound backup.
    expect_corruption_naming([&] { backup_database_before_mutation(db_path_, "import-600000-qfq"); },
                             {db_path_.string(), backup});
    expect_corruption_naming([&] {
      const Connection connection = Connection::open(db_path_);
      Transaction unit(connection);
      connection.exec("INSERT INTO metadata VALUES ('written', 'into damage')");
      unit.commit();
    }, {db_path_.string()});
    EXPECT_EQ(backups(), backups_before);

    try {
      const Connection reader = Connection::open_read_only(db_path_);
      Statement select = reader.prepare("SELECT code, date, name, close FROM daily_bars ORDER BY code, date");
      while (select.step()) {
        Bar row{select.is_null(0) ? "NULL" : select.text(0), select.is_null(1) ? "NULL" : select.text(1),
                select.is_null(2) ? "NULL" : select.text(2), select.is_null(3) ? -1.0 : select.real(3)};
        ASSERT_TRUE(stored.contains(row)) << std::get<0>(row) << " " << std::get<1>(row);
      }
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kCorruption) << e.what();
    }
  }
}

TEST_F(DamagedDatabaseTest, ARestoredFileIsWrittenAgain) {
  const std::string backup = sound_backup()->path;
  const std::string sound_file = file_bytes(db_path_);
  fs::resize_file(db_path_, fs::file_size(db_path_) - 1000);
  EXPECT_THROW(Connection::open(db_path_), Error);

  fs::remove(db_path_);
  fs::copy_file(backup, db_path_);
  const Connection connection = Connection::open(db_path_);
  Transaction unit(connection);
  connection.exec("INSERT INTO metadata VALUES ('after', 'restore')");
  unit.commit();
}

TEST_F(DamagedDatabaseTest, AnEmptyFileIsMovedAsideUnderADatedNameBeforeANewDatabase) {
  sound_backup();
  const auto backups_before = backups();
  { std::ofstream truncate(db_path_, std::ios::trunc); }
  std::vector<std::string> warnings;
  log::remove_handlers();
  log::add_handler(std::make_unique<testing::CapturedLog>(warnings));

  const Connection connection = Connection::open(db_path_);
  init_schema(connection);
  log::remove_handlers();

  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("quant.sqlite3.empty-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(quant\.sqlite3\.empty-\d{8}-\d{6})")));
  EXPECT_EQ(fs::file_size(folder_.path() / aside[0]), 0u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("[WARNING]"), std::string::npos);
  EXPECT_NE(warnings[0].find(aside[0]), std::string::npos);
  EXPECT_EQ(backups(), backups_before);
  Statement count = connection.prepare("SELECT COUNT(*) FROM daily_bars");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.integer(0), 0);
}

// Whether another process sees a read lock held on the range SQLite's readers lock in path.
bool readers_lock_seen_from_another_process(const fs::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000 + 2;  // SQLite's shared-lock bytes, past its pending and reserved bytes
    probe.l_len = 510;
    const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_RDLCK;
    ::_exit(held ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Closing any descriptor of a file drops every lock the process holds on it. The file check of
// a new connection used to open and close the file itself, which let another process take the
// file as unused mid-read (and checkpoint and remove the log under the reader).
TEST_F(DamagedDatabaseTest, OpeningAnotherConnectionKeepsTheLocksOfTheFirst) {
  const Connection reader = Connection::open(db_path_);
  read_snapshot(reader, [&] {
    Statement select = reader.prepare("SELECT COUNT(*) FROM daily_bars");
    ASSERT_TRUE(select.step());
    ASSERT_TRUE(readers_lock_seen_from_another_process(db_path_));
    const Connection second = Connection::open(db_path_);
    const Connection read_only = Connection::open_read_only(db_path_);
    EXPECT_TRUE(readers_lock_seen_from_another_process(db_path_));
  });
}

}  // namespace
}  // namespace quorvane::quant::db
