#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "common/error.h"
#include "quant/db/backup.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/db/transaction.h"
#include "support/temp_dir.h"

namespace quorvane::quant::db {
namespace {

std::vector<std::string> names_of(const Connection& connection, std::string_view type) {
  Statement select = connection.prepare(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
  select.bind(1, type);
  std::vector<std::string> names;
  while (select.step()) {
    names.push_back(select.text(0));
  }
  return names;
}

std::string single_text(const Connection& connection, const std::string& sql) {
  Statement select = connection.prepare(sql);
  EXPECT_TRUE(select.step()) << sql;
  return select.text(0);
}

class DatabaseTest : public ::testing::Test {
 protected:
  testing::TempDir folder_;
  std::filesystem::path db_path_ = folder_.path() / "quant" / "quant.sqlite3";
};

TEST_F(DatabaseTest, SchemaHasTheTablesInOrderIndexesAndVersionAndSurvivesASecondRun) {
  const Connection connection = Connection::open(db_path_);
  init_schema(connection);
  const std::vector<std::string> tables = {
      "metadata",       "daily_bars",      "datasets",          "strategies",
      "strategy_versions", "backtest_runs", "signals",          "paper_accounts",
      "paper_orders",   "paper_positions", "manual_portfolios", "manual_holding_events",
      "manual_positions", "stock_summary", "bar_changes"};
  EXPECT_EQ(names_of(connection, "table"), tables);
  EXPECT_EQ(names_of(connection, "index"),
            (std::vector<std::string>{"idx_daily_bars_date", "idx_datasets_created_at",
                                      "idx_backtest_runs_newest",
                                      "idx_signals_code_date", "idx_signals_newest",
                                      "idx_stock_summary_totals",
                                      "idx_stock_summary_updated"}));
  EXPECT_EQ(single_text(connection, "SELECT value FROM metadata WHERE key = 'schema_version'"), "1");

  connection.exec("INSERT INTO metadata VALUES ('seed', 'x'), ('schema_version', '9') "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  init_schema(Connection::open(db_path_));
  EXPECT_EQ(single_text(connection, "SELECT value FROM metadata WHERE key = 'schema_version'"), "1");
  EXPECT_EQ(single_text(connection, "SELECT value FROM metadata WHERE key = 'seed'"), "x");

  const std::string version_seen = single_text(connection, "PRAGMA data_version");
  init_schema(Connection::open(db_path_));
  EXPECT_EQ(single_text(connection, "PRAGMA data_version"), version_seen)
      << "a start on a current file commits no change";
}

TEST_F(DatabaseTest, OldManualPortfoliosGainCashAndUpdatedAtFilledFromCreatedAt) {
  {
    const Connection old = Connection::open(db_path_);
    old.exec("CREATE TABLE manual_portfolios (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
             "created_at TEXT NOT NULL)");
    old.exec("INSERT INTO manual_portfolios VALUES ('mp_1', 'a', '2024-01-05T10:00:00')");
  }
  const Connection connection = Connection::open(db_path_);
  init_schema(connection);
  Statement row = connection.prepare("SELECT cash, updated_at FROM manual_portfolios");
  ASSERT_TRUE(row.step());
  EXPECT_TRUE(row.is_null(0));
  EXPECT_EQ(row.text(1), "2024-01-05T10:00:00");
}

TEST_F(DatabaseTest, ConnectionIsSetUpForWalForeignKeysAndFiveSecondWait) {
  const Connection connection = Connection::open(db_path_);
  EXPECT_EQ(single_text(connection, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(single_text(connection, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(single_text(connection, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(single_text(connection, "PRAGMA page_size"), "16384");
}

// The log stays beside the file between operations, emptied by the last close; a copy put back
// over the file later opens as the copy, with nothing of the log applied to it.
TEST_F(DatabaseTest, LastCloseLeavesAnEmptyLogThatARestoredCopyIgnores) {
  std::filesystem::path log_path = db_path_;
  log_path += "-wal";
  const std::filesystem::path copy = folder_.path() / "copy.sqlite3";
  Connection::open(db_path_).exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)");
  ASSERT_TRUE(std::filesystem::exists(log_path));
  EXPECT_EQ(std::filesystem::file_size(log_path), 0u);
  std::filesystem::copy_file(db_path_, copy);

  {
    const Connection connection = Connection::open(db_path_);
    connection.exec("INSERT INTO t VALUES (2)");
    EXPECT_GT(std::filesystem::file_size(log_path), 0u);  // a reader may still need it
  }
  EXPECT_EQ(std::filesystem::file_size(log_path), 0u);
  EXPECT_EQ(single_text(Connection::open(db_path_), "SELECT group_concat(x) FROM t"), "1,2");

  std::filesystem::copy_file(copy, db_path_, std::filesystem::copy_options::overwrite_existing);
  const Connection restored = Connection::open(db_path_);
  EXPECT_EQ(single_text(restored, "SELECT group_concat(x) FROM t"), "1");
  EXPECT_EQ(single_text(restored, "PRAGMA integrity_check"), "ok");
}

TEST_F(DatabaseTest, ExistingDatabaseKeepsItsPageSize) {
  std::filesystem::create_directories(db_path_.parent_path());
  Connection::open_plain(db_path_).exec("PRAGMA page_size = 4096; CREATE TABLE t (x)");
  init_schema(Connection::open(db_path_));
  EXPECT_EQ(single_text(Connection::open(db_path_), "PRAGMA page_size"), "4096");
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  const Connection connection = Connection::open(db_path_);
  init_schema(connection);
  try {
    Transaction unit(connection);
    connection.exec("INSERT INTO metadata VALUES ('lost', '1')");
    throw Error("boom");
  } catch (const Error&) {
  }
  {
    Transaction unit(connection);
    connection.exec("INSERT INTO metadata VALUES ('kept', '1')");
    unit.commit();
  }
  EXPECT_EQ(single_text(connection, "SELECT group_concat(key) FROM metadata WHERE key <> "
                                    "'schema_version'"),
            "kept");
}

TEST_F(DatabaseTest, ReadSnapshotDoesNotSeeACommitMadeWhileItReads) {
  const Connection reader = Connection::open(db_path_);
  init_schema(reader);
  const Connection writer = Connection::open(db_path_);
  const std::string count_sql = "SELECT COUNT(*) FROM metadata";
  const auto [before, during] = read_snapshot(reader, [&] {
    const std::string first = single_text(reader, count_sql);
    writer.exec("INSERT INTO metadata VALUES ('imported', '1')");  // commits on its own
    return std::pair{first, single_text(reader, count_sql)};
  });
  EXPECT_EQ(during, before);
  EXPECT_EQ(single_text(reader, count_sql), std::to_string(std::stoi(before) + 1));
}

TEST_F(DatabaseTest, LockedDatabaseWaitsThenFailsWithLockedError) {
  const Connection holder = Connection::open(db_path_);
  init_schema(holder);
  Transaction held(holder);
  holder.exec("INSERT INTO metadata VALUES ('held', '1')");

  const Connection waiter = Connection::open(db_path_);
  const auto start = std::chrono::steady_clock::now();
  try {
    Transaction unit(waiter);
    FAIL() << "the write lock was granted";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "database is locked");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  // Readers go on during the write.
  EXPECT_EQ(single_text(waiter, "SELECT value FROM metadata WHERE key = 'schema_version'"), "1");
}

TEST(BackupReason, IsCleanedToSafeFileNamePart) {
  const std::pair<std::string, std::string> cases[] = {
      {"import-600000-qfq", "import-600000-qfq"},
      {"a b/c", "a-b-c"},
      {"//..\\", "mutation"},
      {"", "mutation"},
      {"-x-", "x"},
      {"股票 import", "import"},
      {std::string(47, 'a') + "/b", std::string(47, 'a') + "-"},
  };
  for (const auto& [reason, cleaned] : cases) {
    EXPECT_EQ(clean_backup_reason(reason), cleaned) << reason;
  }
}

TEST_F(DatabaseTest, BackupIsNullBeforeTheFileExistsAndAFullCopyAfter) {
  EXPECT_FALSE(backup_database_before_mutation(db_path_, "import-600000-qfq").has_value());
  EXPECT_FALSE(std::filesystem::exists(db_path_.parent_path() / "backups"));

  const Connection connection = Connection::open(db_path_);
  init_schema(connection);
  connection.exec("INSERT INTO metadata VALUES ('marker', 'before')");
  const auto backup = backup_database_before_mutation(db_path_, "delete 600000/qfq");
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(backup->reason, "delete-600000-qfq");
  EXPECT_EQ(backup->created_at.size(), 19u);
  const std::filesystem::path copy(backup->path);
  EXPECT_EQ(copy.parent_path(), db_path_.parent_path() / "backups");
  EXPECT_TRUE(std::regex_match(copy.filename().string(),
                               std::regex(R"(quant-before-delete-600000-qfq-\d{8}-\d{6}-\d{6}\.sqlite3)")));
  const Connection copied = Connection::open_read_only(copy);
  EXPECT_EQ(single_text(copied, "SELECT value FROM metadata WHERE key = 'marker'"), "before");
  EXPECT_EQ(backup->to_json().dump(), R"({"path":")" + backup->path + R"(","createdAt":")" +
                                          backup->created_at + R"(","reason":"delete-600000-qfq"})");
}

}  // namespace
}  // namespace quorvane::quant::db
