/*
 * Checks what is copied from old data folders into the new one. Files missing from the target are
 * copied, apart from certain top-level names, and existing files stay as they are. The database is
 * the exception: a larger legacy copy replaces the target's, which is first kept as a backup. Each
 * test lays out both folders, runs the migration and reads the target.
 */
#include "app/legacy_migration.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/temp_env.h"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_text;
using quorvane::testing::TempDir;
using quorvane::testing::write_text;

class LegacyMigrationTest : public ::testing::Test {
 protected:
  fs::path legacy() const { return temp_.path() / "old" / "data"; }
  fs::path target() const { return temp_.path() / "new" / "Quorvane" / "data"; }
  void migrate() { migrate_legacy_data(target(), {legacy()}); }

  // Lists the backups by their name prefix. The folder target()/quant must exist, or the iterator
  // throws; the tests calling this write a database there first.
  std::vector<fs::path> database_backups() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(target() / "quant")) {
      if (e.path().filename().string().starts_with("quant.sqlite3.before-migration-")) {
        found.push_back(e.path());
      }
    }
    return found;
  }

  TempDir temp_;
};

TEST_F(LegacyMigrationTest, CopiesMissingEntriesButNotLogsAssetsOrPreparedPages) {
  write_text(legacy() / "dashboard_state.json", R"({"a":1})");
  write_text(legacy() / "logs" / "quorvane_20240101.log", "old log");
  write_text(legacy() / "assets" / "app.js", "js");
  write_text(legacy() / "app_temp.html", "page");
  write_text(legacy() / "etf-dashboard.html", "page");
  write_text(legacy() / "sector-rotation-dashboard.html", "page");
  // A folder named "logs" is skipped only at the top level, so this deeper one has to arrive.
  write_text(legacy() / "exports" / "logs" / "kept.txt", "deeper names are copied");
  fs::create_directories(legacy() / "empty");
  // Set 48 hours back, so a copy stamped with the current time would fail the comparison below.
  const auto old_time = fs::last_write_time(legacy() / "dashboard_state.json") - std::chrono::hours(48);
  fs::last_write_time(legacy() / "dashboard_state.json", old_time);

  migrate();

  EXPECT_EQ(read_text(target() / "dashboard_state.json"), R"({"a":1})");
  EXPECT_EQ(fs::last_write_time(target() / "dashboard_state.json"), old_time);
  EXPECT_EQ(read_text(target() / "exports" / "logs" / "kept.txt"), "deeper names are copied");
  for (const char* skipped : {"logs", "assets", "app_temp.html", "etf-dashboard.html",
                              "sector-rotation-dashboard.html", "empty"}) {
    EXPECT_FALSE(fs::exists(target() / skipped)) << skipped;
  }
}

TEST_F(LegacyMigrationTest, ExistingFilesAreLeftAloneWhateverTheirSize) {
  // Longer than the target's on purpose: the size rule for the database must not apply to other
  // files.
  write_text(legacy() / "ui_settings.json", "a much longer legacy settings document");
  write_text(target() / "ui_settings.json", "new");
  migrate();
  EXPECT_EQ(read_text(target() / "ui_settings.json"), "new");
}

TEST_F(LegacyMigrationTest, LargerLegacyDatabaseReplacesTheTargetsAfterABackup) {
  // 23 bytes against the target's 9, so the legacy file counts as larger.
  write_text(legacy() / "quant" / "quant.sqlite3", "legacy database, larger");
  write_text(target() / "quant" / "quant.sqlite3", "target db");

  migrate();

  EXPECT_EQ(read_text(target() / "quant" / "quant.sqlite3"), "legacy database, larger");
  const auto backups = database_backups();
  // The checks below read backups[0], so the test stops here if there is none.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_text(backups[0]), "target db");
  // quant.sqlite3.before-migration-YYYYmmddHHMMSS.bak
  EXPECT_EQ(backups[0].filename().string().size(), std::string("quant.sqlite3.before-migration-").size() + 14 + 4);
  EXPECT_TRUE(backups[0].filename().string().ends_with(".bak"));
}

TEST_F(LegacyMigrationTest, SameSizeOrSmallerLegacyDatabaseIsLeftAlone) {
  // "same size" has 9 bytes like "target db" and "small" has 5, which covers equality and less.
  for (const char* legacy_content : {"same size", "small"}) {
    write_text(legacy() / "quant" / "quant.sqlite3", legacy_content);
    write_text(target() / "quant" / "quant.sqlite3", "target db");
    migrate();
    EXPECT_EQ(read_text(target() / "quant" / "quant.sqlite3"), "target db");
    EXPECT_TRUE(database_backups().empty());
  }
}

TEST_F(LegacyMigrationTest, RunsOnEveryStartSoDeletedFilesComeBack) {
  write_text(legacy() / "market_snapshots" / "20240501.json", "{}");
  migrate();
  // Nothing records that the file was copied before, so the second run treats it like any missing
  // file.
  fs::remove(target() / "market_snapshots" / "20240501.json");
  migrate();
  EXPECT_TRUE(fs::exists(target() / "market_snapshots" / "20240501.json"));
}

TEST_F(LegacyMigrationTest, LegacyFolderThatIsTheTargetOrMissingCopiesNothing) {
  write_text(target() / "quant" / "quant.sqlite3", "db");
  fs::create_directories(temp_.path() / "link_parent");
  // The link leads to the target under another path, so comparing the path texts alone would not
  // reveal that they are the same folder.
  fs::create_directory_symlink(target(), temp_.path() / "link_parent" / "data");

  migrate_legacy_data(target(), {temp_.path() / "link_parent" / "data", temp_.path() / "missing"});

  EXPECT_TRUE(database_backups().empty());
  EXPECT_EQ(read_text(target() / "quant" / "quant.sqlite3"), "db");
}

}  // namespace
}  // namespace quorvane::app
