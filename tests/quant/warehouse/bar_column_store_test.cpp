/*
 * Tests that the column file built from daily_bars hands out the same bars as the database itself,
 * through imports, re-imports, deletions, damage on disk and concurrent processes. A typical test
 * changes the warehouse and then calls store_mismatch, which opens the store in a read snapshot
 * and has mismatch compare it with load_bars row by row. That open is also what builds or extends
 * an outdated file, so it has to come before a look at the file on disk. Opened stores are cached
 * per process; the fixture forgets them around each test, and a test forgets them itself where the
 * disk must be consulted afresh.
 */
#include "quant/warehouse/bar_column_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/error.h"
#include "common/log.h"
#include "common/log_handlers.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/warehouse_fixture.h"
#include "support/captured_log.h"

namespace quorvane::quant::warehouse {
namespace {

namespace fs = std::filesystem;

// Bars whose every value depends on the date's place and on seed, so that a re-import changes them.
Json seeded_rows(const std::vector<std::string>& dates, double seed) {
  Json rows = Json::array();
  for (std::size_t i = 0; i < dates.size(); ++i) {
    // Seed 1 gives the first date close 11.0, open 10.9, high 11.3, low 10.8, volume 1001 and
    // amount 24691; the second date closes at 11.01. Amount, changePct and turnover follow the
    // seed alone and stay the same across the dates of one call.
    const double close = 10.0 + seed + 0.01 * static_cast<double>(i);
    rows.push_back(Json{{"date", dates[i]}, {"open", close - 0.1}, {"high", close + 0.3},
                        {"low", close - 0.2}, {"close", close}, {"volume", 1000.0 + seed + static_cast<double>(i)},
                        {"amount", 12345.5 * (seed + 1)}, {"changePct", 0.25 * seed}, {"turnover", 0.5 + seed}});
  }
  return rows;
}

// All codes get the same dates and prices, so within a batch two stocks differ only in code and
// name. The dates start on a Monday, and a batch with fewer days covers the leading dates of a
// longer one.
Json batch_of(const std::vector<std::string>& codes, int days, double seed) {
  Json items = Json::array();
  for (const std::string& code : codes) {
    items.push_back(Json{{"code", code}, {"name", "股票" + code}, {"bars", seeded_rows(weekdays("2024-01-01", days), seed)}});
  }
  return items;
}

// The text of a row is that of the last run starting at or before it: with runs at rows 0, 10 and
// 20, row 15 takes the run of row 10. The early break needs runs in ascending order of first_row.
// Without a run that reaches the row the result is "".
std::string text_at(const std::vector<ColumnTextRun>& runs, std::size_t row) {
  std::string_view text;
  for (const ColumnTextRun& run : runs) {
    if (run.first_row > row) break;
    text = run.text;
  }
  return std::string(text);
}

// Compares representations because == would take 0.0 and -0.0 for equal and a NaN for different
// from itself; the file has to return exactly the stored double.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The first difference between the file and what the connection reads from daily_bars, or "".
// REQUIRES: inside a read snapshot of connection, so that both sides see one state.
std::string mismatch(const db::Connection& connection, const BarColumnFile& file) {
  // Checked before any row, so that a file of another version is reported as such and not as a
  // puzzling difference in some bar.
  if (file.stamp().dataset_version != latest_dataset_version(connection)) return "stamp " + file.stamp().dataset_version;
  std::vector<std::pair<std::string, std::string>> pairs;
  db::Statement select = connection.prepare("SELECT DISTINCT code, adjustment FROM daily_bars ORDER BY code, adjustment");
  while (select.step()) pairs.emplace_back(select.text(0), select.text(1));
  // The loop below walks the database's pairs and would never meet a stock that only the file
  // holds; the count catches that. A stock here is a pair of code and adjustment, so 000001 in
  // both qfq and hfq counts twice.
  if (pairs.size() != file.stock_count()) return "holds " + std::to_string(file.stock_count()) + " stocks";
  for (const auto& [code, adjustment] : pairs) {
    const std::vector<StoredBar> bars = load_bars(connection, code, "", "", adjustment);
    // Both ways of handing out a stock: in place, and with the hot columns read into memory.
    for (const bool copied : {false, true}) {
      const std::string where = code + "/" + adjustment + (copied ? " (read)" : " (found)");
      const std::optional<ColumnFileStock> stock = copied ? file.read(code, adjustment) : file.find(code, adjustment);
      if (!stock) return where + " missing";
      // Equal sizes are settled first because the row loop indexes both sides with the same
      // number.
      if (stock->size() != bars.size()) return where + " has " + std::to_string(stock->size()) + " rows";
      for (std::size_t row = 0; row < bars.size(); ++row) {
        const StoredBar& bar = bars[row];
        const bool same = date_text(stock->days[row]) == bar.date && same_bits(stock->open[row], bar.open) &&
                          same_bits(stock->high[row], bar.high) && same_bits(stock->low[row], bar.low) &&
                          same_bits(stock->close[row], bar.close) && same_bits(stock->volume[row], bar.volume) &&
                          same_bits(stock->amount[row], bar.amount) &&
                          same_bits(stock->change_pct[row], bar.change_pct) &&
                          same_bits(stock->turnover[row], bar.turnover) && text_at(stock->names, row) == bar.name &&
                          text_at(stock->sources, row) == bar.source &&
                          text_at(stock->imported_at, row) == bar.imported_at;
        if (!same) return where + " differs at " + bar.date;
      }
    }
  }
  return "";
}

// Opens the store as an operation would and compares it with the database in one snapshot.
std::string store_mismatch(const db::Connection& connection) {
  // "no store" is kept apart from a difference in content: most tests fail on either, while the
  // readers in other processes accept it.
  return db::read_snapshot(connection, [&]() -> std::string {
    const auto file = open_bar_column_store(connection);
    return file ? mismatch(connection, *file) : "no store";
  });
}

// Tells whether the file was replaced: a rebuild puts a new file at the path, while a reused one
// keeps its inode. A missing file gives 0.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class BarColumnStoreTest : public WarehouseTest {
 protected:
  BarColumnStoreTest() {
    forget_bar_column_stores();
    // The threshold keeps ordinary build messages out of warnings_, so a test can count the
    // warnings there while stores are being built.
    auto handler = std::make_unique<testing::CapturedLog>(warnings_);
    handler->set_threshold(log::Level::warning);
    log::replace_handlers({});
    log::add_handler(std::move(handler));
  }
  // The handlers write into warnings_, so they are removed here, before that member is destroyed.
  ~BarColumnStoreTest() override {
    log::remove_handlers();
    forget_bar_column_stores();
  }

  void import_batch(const std::vector<std::string>& codes, int days, double seed, const char* adjustment = "qfq") {
    import_many_daily_bars(connection(), paths_, batch_of(codes, days, seed), "test", adjustment);
  }

  fs::path file_path() const { return bar_column_file_path(paths_.database); }

  std::vector<std::string> warnings_;
};

TEST_F(BarColumnStoreTest, HoldsExactlyTheDatabaseAfterImportsReimportsAndDeletions) {
  // The steps run in order on one warehouse, each starting from what the former left. The shorter
  // re-import covers 10 weekdays from 2024-01-15, which are rows 10 to 19 of the 40 imported
  // before, so the new name and source begin and end in the middle of the stock.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"empty warehouse", [] {}},
      {"batch of three", [&] { import_batch({"000001", "600000", "300750"}, 40, 1.0); }},
      {"second adjustment",
       [&] { import_daily_bars(connection(), paths_, "000001", "平安银行", seeded_rows(weekdays("2023-12-01", 50), 2.0), "csv", "hfq"); }},
      {"shorter re-import under a new name",
       [&] { import_daily_bars(connection(), paths_, "600000", "浦发银行", seeded_rows(weekdays("2024-01-15", 10), 3.0), "desktop", "qfq"); }},
      {"deletion", [&] { delete_stock_bars(connection(), paths_, "300750", "qfq"); }},
      {"deletion of nothing", [&] { delete_stock_bars(connection(), paths_, "300750", "qfq"); }},
      {"deleted stock back", [&] { import_batch({"300750"}, 5, 4.0); }},
  };
  std::optional<ColumnFileStamp> previous;
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    const db::Connection reader = connection();
    EXPECT_EQ(store_mismatch(reader), "");
    // Mapped straight from the path and not through the cache, so the stamp is the one that was
    // really written to disk.
    const ColumnFileStamp stamp = BarColumnFile::map(file_path())->stamp();
    EXPECT_EQ(stamp, read_column_stamp(reader));
    // This holds for the deletion of nothing too: it removes no row, yet the version moves on and
    // the file gets a new stamp.
    if (previous) {
      EXPECT_NE(stamp, *previous) << "a new version rebuilds the store";
    }
    previous = stamp;
  }
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(BarColumnStoreTest, CurrentStoreIsReusedAndAHolderKeepsItsMappingAcrossAReplace) {
  import_batch({"000001", "600000"}, 30, 1.0);
  const auto first = open_bar_column_store(connection());
  ASSERT_TRUE(first);
  const ino_t built = inode_of(file_path());
  EXPECT_EQ(open_bar_column_store(connection()), first);
  forget_bar_column_stores();  // as a new process would: the current file on disk is mapped, not rebuilt
  EXPECT_EQ(store_mismatch(connection()), "");
  EXPECT_EQ(inode_of(file_path()), built);

  // The store pointer is a temporary that ends with this statement, and the re-import below makes
  // the cached store outdated. The columns in held must therefore keep their mapping alive by
  // themselves.
  const std::optional<ColumnFileStock> held = open_bar_column_store(connection())->find("600000", "qfq");
  ASSERT_TRUE(held);
  const std::vector<double> held_close(held->close.begin(), held->close.end());
  import_batch({"600000"}, 30, 7.0);
  EXPECT_EQ(store_mismatch(connection()), "");
  // The old file is still mapped here, so its inode stays in use and cannot be handed to the new
  // file by chance.
  EXPECT_NE(inode_of(file_path()), built);
  EXPECT_EQ(std::vector<double>(held->close.begin(), held->close.end()), held_close);
  // The first close goes from 11.0 under seed 1 to 17.0 under seed 7, so an old mapping handed out
  // again would be noticed.
  EXPECT_NE(open_bar_column_store(connection())->find("600000", "qfq")->close[0], held_close[0]);
}

// Opening with both in and out keeps the existing content, so the size and the inode stay and only
// the given bytes change. The file must exist already, since this mode does not create one.
void overwrite(const fs::path& path, std::size_t at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Where the pool starts, as the trailer says: the last stock's cold columns end there.
std::uint64_t pool_offset(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // The trailer is the last 80 bytes of the file and the offset stands 16 bytes into it, so for a
  // file of 1000 bytes the read starts at byte 936. The eight bytes are taken in the machine's own
  // byte order.
  file.seekg(static_cast<std::streamoff>(fs::file_size(path) - 80 + 16));
  std::uint64_t offset = 0;
  file.read(reinterpret_cast<char*>(&offset), sizeof offset);
  return offset;
}

TEST_F(BarColumnStoreTest, MissingDamagedOrForeignFileIsBuiltAgainWithOneWarning) {
  import_batch({"000001", "600000", "300750"}, 30, 1.0);
  // The last value of each case is the number of warnings expected. A deleted file is simply built
  // and gives none; a file that is present but unusable gives one.
  const std::tuple<const char*, std::function<void(const fs::path&)>, std::size_t> damages[] = {
      {"deleted", [](const fs::path& file) { fs::remove(file); }, 0},
      {"zero length", [](const fs::path& file) { fs::resize_file(file, 0); }, 1},
      {"truncated", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }, 1},
      {"foreign", [](const fs::path& file) { std::ofstream(file, std::ios::trunc) << "SQLite format 3"; }, 1},
      {"flipped in a block", [](const fs::path& file) { overwrite(file, 200, "\x55"); }, 1},
      {"flipped in a cold column", [](const fs::path& file) { overwrite(file, pool_offset(file) - 8, "\x55"); }, 1},
      {"flipped in the directory", [](const fs::path& file) { overwrite(file, fs::file_size(file) - 100, "\x01"); }, 1},
  };
  for (const auto& [name, damage, expected_warnings] : damages) {
    SCOPED_TRACE(name);
    ASSERT_EQ(store_mismatch(connection()), "");
    // Forgotten before the file is changed, so that the next open looks at the disk and not at a
    // cached mapping. Reading a mapping beyond the end of a file that was cut short would also
    // stop the process with SIGBUS.
    forget_bar_column_stores();
    damage(file_path());
    warnings_.clear();
    // A first operation may meet the damage only when it reads the block: that stock then
    // misses (its caller reads the database). The next operation has the file built again.
    if (const auto file = open_bar_column_store(connection())) {
      for (const auto& [code, adjustment] : file->keys()) file->read(code, adjustment);
    }
    EXPECT_EQ(store_mismatch(connection()), "");
    // The damage may be met by the open or by a read, and the rebuild follows in a later open;
    // together they still log it only once.
    EXPECT_EQ(warnings_.size(), expected_warnings);
    for (const std::string& line : warnings_) EXPECT_NE(line.find("[QUANT] column store damaged"), std::string::npos) << line;
  }
}

// After an import or a deletion the store is extended: stocks the change log shows untouched
// are carried over from the previous file and only the touched ones are read again.
TEST_F(BarColumnStoreTest, AnImportOrADeletionHasOnlyTheStocksItTouchedReadAgain) {
  std::vector<std::string> lines;
  log::add_handler(std::make_unique<testing::CapturedLog>(lines));
  // The damage warning starts with the same words as the build messages, so the last match is the
  // one that counts: the build is logged after the damage that caused it. The cut at "[QUANT]"
  // drops whatever the log puts in front.
  const auto last_build = [&] {
    std::string last;
    for (const std::string& line : lines) {
      if (line.find("[QUANT] column store ") != std::string::npos) last = line.substr(line.find("[QUANT]"));
    }
    return last;
  };
  // The counts follow the stocks present: three at first, one of them re-imported, then two left
  // by the deletion and both carried, then 000002 joining those two.
  const std::pair<std::function<void()>, std::string> steps[] = {
      {[&] { import_batch({"000001", "600000", "300750"}, 30, 1.0); },
       "built: 3 stocks read from the database, 0 carried over"},
      {[&] { import_batch({"600000"}, 25, 2.0); }, "extended: 1 stocks read from the database, 2 carried over"},
      {[&] { delete_stock_bars(connection(), paths_, "300750", "qfq"); },
       "extended: 0 stocks read from the database, 2 carried over"},
      {[&] { import_batch({"000002"}, 30, 3.0); }, "extended: 1 stocks read from the database, 2 carried over"},
      // A carried block that fails its check has everything read again.
      {[&] {
         forget_bar_column_stores();
         // Byte 200 lies in a block that would be carried over. Were it intact, this step would
         // read 000002 alone and carry the other two.
         overwrite(file_path(), 200, "\x55");
         import_batch({"000002"}, 20, 4.0);
       },
       "built: 3 stocks read from the database, 0 carried over"},
  };
  for (const auto& [step, expected] : steps) {
    SCOPED_TRACE(expected);
    step();
    EXPECT_EQ(store_mismatch(connection()), "");
    EXPECT_EQ(last_build(), "[QUANT] column store " + expected);
  }
  EXPECT_EQ(warnings_.size(), 1U) << "the damaged block";
}

// A process whose cached file went stale takes the current file another process built.
TEST_F(BarColumnStoreTest, ACurrentFileOnDiskIsTakenOverAStaleCache) {
  import_batch({"000001", "600000"}, 30, 1.0);
  ASSERT_EQ(store_mismatch(connection()), "");  // cached in this process
  import_batch({"600000"}, 20, 2.0);
  build_bar_column_file(connection(), file_path());  // as another process would
  const ino_t built = inode_of(file_path());
  std::vector<std::string> lines;
  // Added after the outside build, so that its message is not captured and an empty list means
  // that the open neither built nor complained.
  log::add_handler(std::make_unique<testing::CapturedLog>(lines));
  EXPECT_EQ(store_mismatch(connection()), "");
  EXPECT_EQ(inode_of(file_path()), built) << "no second build";
  EXPECT_TRUE(lines.empty());
}

TEST_F(BarColumnStoreTest, WhatTheFileCannotCarryIsLeftToTheDatabase) {
  import_batch({"000001", "600000"}, 30, 1.0);
  {
    const db::Connection writer = connection();
    // Written with plain SQL to get a date with slashes into the table. The file leaves out the
    // pair 000009/qfq for it, but keeps 000009/hfq, whose date is well formed: the choice is made
    // per pair, not per code.
    writer.exec("INSERT INTO daily_bars VALUES ('000009', '2024/01/05', 'x', 1, 1, 1, 1, 1, 1, 0, 0, 't', 'qfq', 'now')");
    writer.exec("INSERT INTO daily_bars VALUES ('000009', '2024-01-05', 'x', 1, 1, 1, 1, 1, 1, 0, 0, 't', 'hfq', 'now')");
    db::Transaction unit(writer);
    EXPECT_EQ(open_bar_column_store(writer), nullptr) << "inside a write its own rows are in no file";
  }
  const auto file = open_bar_column_store(connection());
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->find("000009", "qfq"));
  EXPECT_TRUE(file->find("000009", "hfq"));
  EXPECT_TRUE(file->find("600000", "qfq"));
  // A stock left out at the build is no damage, so the file stays in use for the others.
  EXPECT_FALSE(file->damaged());

  const db::Connection reading = connection();
  // The reader has to tell a stock the file left out from one that has no bars. The first goes to
  // the database, which throws here; the second, 000001/none, gives an empty result.
  StockBarReader reader(reading);
  EXPECT_EQ(reader.read("600000", "qfq").size(), 30U);
  EXPECT_EQ(reader.read("000009", "hfq").size(), 1U);
  EXPECT_THROW(reader.read("000009", "qfq"), Error) << "the database read refuses the damaged date";
  EXPECT_EQ(reader.read("000001", "none").size(), 0U);

  // The calendar cannot come from a file that left a stock out.
  const std::vector<std::string> qfq_days = trading_calendar(reading, "qfq");
  EXPECT_EQ(qfq_days, database_trading_calendar(reading, "qfq"));
  // The calendar is ordered as text, and '/' sorts after '-', so this date comes behind all the
  // dates written with dashes.
  EXPECT_EQ(qfq_days.back(), "2024/01/05");
  EXPECT_EQ(trading_calendar(reading, "hfq"), std::vector<std::string>{"2024-01-05"});
}

TEST_F(BarColumnStoreTest, ABuildRemovesTemporaryFilesOfBuildsKilledMidway) {
  import_batch({"000001"}, 30, 1.0);
  const pid_t ended = ::fork();
  // The child leaves at once without running any of the parent's exit handlers. Waiting for it
  // matters, because an unreaped child still occupies its process id; afterwards the id stands for
  // a builder that is gone.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string stem = file_path().filename().string();
  // The three names differ in one part each: a builder that has ended, a builder still alive (this
  // process), and another file's stem. Only the first may be removed, since a live builder could
  // still be writing its file.
  const fs::path abandoned = paths_.root / (stem + "." + std::to_string(ended) + ".0000abcd.tmp");
  const fs::path running = paths_.root / (stem + "." + std::to_string(::getpid()) + ".0000abcd.tmp");
  const fs::path other = paths_.root / ("other." + std::to_string(ended) + ".0000abcd.tmp");
  for (const fs::path& file : {abandoned, running, other}) std::ofstream(file) << "partial";
  EXPECT_EQ(store_mismatch(connection()), "");
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
  fs::remove(running);
}

// Runs body in a child process; its exit status is 0 when body returns "" (else it prints why).
pid_t spawn(const std::function<std::string()>& body) {
  // The child never returns from here: it ends in _exit, so it does not go on with the parent's
  // test or run the fixture's destructor. Status 1 means that body reported a fault and 2 that it
  // threw. The parent has to wait for the returned id.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int status = 0;
  try {
    const std::string fault = body();
    if (!fault.empty()) {
      std::fprintf(stderr, "child %d: %s\n", ::getpid(), fault.c_str());
      status = 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "child %d: %s\n", ::getpid(), error.what());
    status = 2;
  }
  ::_exit(status);
}

TEST_F(BarColumnStoreTest, ReadersInOtherProcessesAlwaysSeeAWholeStoreOfAPublishedVersion) {
  constexpr int kImports = 12;
  constexpr int kReads = 40;
  const std::vector<std::string> codes = {"000001", "000002", "600000", "600519", "300750"};
  import_batch(codes, 60, 0.0);
  const auto reader = [&] {
    // The fork copies the parent's cache, so each reader starts by dropping it and finds the store
    // through the file.
    forget_bar_column_stores();
    for (int read = 0; read < kReads; ++read) {
      const std::string fault = store_mismatch(connection());
      if (!fault.empty() && fault != "no store") return fault;  // no store: the caller reads the database
    }
    return std::string();
  };
  const auto importer = [&] {
    for (int round = 1; round <= kImports; ++round) {
      // Rounds 4, 8 and 12 delete codes 4, 3 and 2 of the list: 300750, 600519 and 600000. The
      // first two come back with the next import; the last stays deleted, so the final comparison
      // sees four stocks.
      if (round % 4 == 0) {
        delete_stock_bars(connection(), paths_, codes[static_cast<std::size_t>(round) % codes.size()], "qfq");
      } else {
        import_many_daily_bars(connection(), paths_, batch_of(codes, 60 - round, round), "test", "qfq");
      }
    }
    return std::string();
  };
  // The parent has imported but not opened the store, so the children also compete over the very
  // first build.
  const pid_t children[] = {spawn(reader), spawn(reader), spawn(importer)};
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal, as by a read beyond a shortened mapping, has no exit status;
    // WIFEXITED makes that a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << " status " << status;
  }
  EXPECT_EQ(store_mismatch(connection()), "");
  // Every builder wrote its own temporary file; none is left behind.
  for (const auto& entry : fs::directory_iterator(paths_.root)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

}  // namespace
}  // namespace quorvane::quant::warehouse
