/*
 * Checks that cleanup removes the program's own logs, rotated ones included, once they are more
 * than seven days old, and accepts a missing folder.
 */
#include "app/log_setup.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/temp_env.h"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::TempDir;
using quorvane::testing::write_text;

TEST(LogCleanupTest, DeletesMatchingLogsOlderThanSevenDays) {
  TempDir temp;
  struct Case {
    const char* name;
    int age_days;
    bool survives;
  };
  // Ages 8 and 6 lie either side of the limit. The age is the file's modification time, not the
  // date in its name: quorvane_20240103.log survives although its name is long past.
  const Case cases[] = {
      {"quorvane_20240101.log", 8, false},
      {"quorvane_20240101.log.2", 8, false},  // rotated backups follow the same rule
      {"quorvane_20240103.log", 6, true},
      {"quorvane_20240103.log.1", 6, true},
      {"other_20240101.log", 8, true},        // not ours
      {"quorvane_20240101.txt", 8, true},
  };
  const auto now = fs::file_time_type::clock::now();
  for (const Case& c : cases) {
    write_text(temp.path() / c.name, "line\n");
    // One shared "now" keeps the ages exact relative to each other.
    fs::last_write_time(temp.path() / c.name, now - std::chrono::hours(24 * c.age_days));
  }

  cleanup_old_logs(temp.path());

  for (const Case& c : cases) EXPECT_EQ(fs::exists(temp.path() / c.name), c.survives) << c.name;
}

TEST(LogCleanupTest, MissingFolderIsNotAnError) {
  TempDir temp;
  EXPECT_NO_THROW(cleanup_old_logs(temp.path() / "missing"));
}

}  // namespace
}  // namespace quorvane::app
