#include "quant/db/backup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quant/db/backup_folder.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/db/statement.h"
#include "quant/db/transaction.h"
#include "support/temp_dir.h"

namespace quorvane::quant::db {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

constexpr int kFillerRows = 3000;  // of 8 KiB: a copy long enough to be caught midway

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Connection connection = Connection::open(db_path_);
    init_schema(connection);
    connection.exec("CREATE TABLE filler (bytes BLOB NOT NULL)");
    Transaction unit(connection);
    Statement insert = connection.prepare("INSERT INTO filler VALUES (randomblob(8192))");
    for (int i = 0; i < kFillerRows; ++i) {
      insert.run();
      insert.reset();
    }
    unit.commit();
  }

  fs::path backups() const { return folder_.path() / "backups"; }

  // Every name in the backups folder.
  std::vector<std::string> files_in_backups() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups())) names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir folder_;
  fs::path db_path_ = folder_.path() / "quant.sqlite3";
};

// Every file under a backup's name holds the whole database.
void expect_whole_copies(const fs::path& folder) {
  for (const fs::path& copy : backups_newest_first(folder)) {
    SCOPED_TRACE(copy.filename().string());
    const Connection connection = Connection::open_read_only(copy);
    Statement check = connection.prepare("PRAGMA quick_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    Statement count = connection.prepare("SELECT count(*) FROM filler");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), kFillerRows);
  }
}

bool is_temporary_of(const std::string& name, pid_t pid) {
  return name.starts_with(std::string(kBackupTemporaryStem) + "." + std::to_string(pid) + ".");
}

TEST_F(BackupTest, AProcessKilledDuringTheCopyLeavesNoFileUnderABackupName) {
  bool killed_midway = false;
  for (int round = 0; round < 10 && !killed_midway; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) backup_database_before_mutation(db_path_, "import-600000-qfq");
    }
    // Killed as soon as a file of its copy shows, whatever its name.
    fs::create_directories(backups());
    const std::size_t files_before = files_in_backups().size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool copying = false;
    while (!copying && std::chrono::steady_clock::now() < deadline) {
      copying = files_in_backups().size() > files_before;
      if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(copying) << "the child never started a copy";
    expect_whole_copies(backups());
    for (const std::string& name : files_in_backups()) killed_midway = killed_midway || is_temporary_of(name, child);
  }
  ASSERT_TRUE(killed_midway) << "no kill landed inside a copy";

  // The next copy sweeps what the killed one left.
  const auto backup = backup_database_before_mutation(db_path_, "manual-cash-mp_1");
  ASSERT_TRUE(backup);
  for (const std::string& name : files_in_backups()) {
    EXPECT_FALSE(name.starts_with(kBackupTemporaryStem)) << name;
  }
  expect_whole_copies(backups());
}

TEST(BackupRetention, KeepsTheNewestWithinCountAndBytesAndAlwaysTheNewCopy) {
  constexpr std::uintmax_t kGiB = 1024ULL * 1024 * 1024;
  struct Case {
    const char* what;
    std::vector<std::uintmax_t> sizes;  // newest first; the first is the new copy
    std::size_t kept;
  };
  const Case cases[] = {
      {"count bound", std::vector<std::uintmax_t>(13, 4096), kKeptBackups},
      {"byte bound", {3 * kGiB, 3 * kGiB, 3 * kGiB, 3 * kGiB}, 2},
      {"a new copy beyond the bound alone", {9 * kGiB, 1024, 1024}, 1},
      {"an older copy too large drops all older ones", {1024, 9 * kGiB, 1024}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    std::vector<fs::path> copies;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Names carry the time: day 20240101 + 30 - i, so the first is the newest.
      const fs::path copy = folder / ("quant-before-import-6000" + std::to_string(i) + "-202401" +
                                      std::to_string(30 - i) + "-150405-123456.sqlite3");
      write_text(copy, "");
      fs::resize_file(copy, c.sizes[i]);  // sparse: no disk taken
      copies.push_back(copy);
    }
    write_text(folder / "notes.txt", "the user's");
    apply_backup_retention(folder.path(), copies.front());
    const auto kept = backups_newest_first(folder.path());
    ASSERT_EQ(kept.size(), c.kept);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), copies.begin()));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  }
}

}  // namespace
}  // namespace quorvane::quant::db
