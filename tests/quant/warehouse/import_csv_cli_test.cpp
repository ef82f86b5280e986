// The quorvane-cli import-csv command, run as a real process over a temporary data directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "quant/db/connection.h"
#include "support/temp_dir.h"

namespace quorvane::quant {
namespace {

namespace fs = std::filesystem;

const fs::path kCli = fs::path(QUORVANE_BIN_DIR) / "quorvane-cli";
const fs::path kSamples = fs::path(QUORVANE_TEST_FIXTURES) / "bar_files";

class ImportCsvCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCli)) {
      GTEST_SKIP() << "quorvane-cli is not built";
    }
  }

  // Runs the CLI; standard output and error go to out.txt unless redirect says otherwise.
  int run(const std::string& arguments, const std::string& redirect = "") {
    const std::string out = "'" + (folder_.path() / "out.txt").string() + "'";
    const std::string command = "QUORVANE_APP_DATA_DIR='" + folder_.path().string() + "/data' '" +
                                kCli.string() + "' " + arguments +
                                (redirect.empty() ? " > " + out + " 2>&1" : redirect + " 2> " + out);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output() const {
    std::ifstream in(folder_.path() / "out.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string write_file(const std::string& name, const std::string& text) const {
    const fs::path path = folder_.path() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return "'" + path.string() + "'";
  }

  std::string copy_sample(const std::string& name, const std::string& into) const {
    fs::create_directories(folder_.path() / into);
    fs::copy_file(kSamples / name, folder_.path() / into / name);
    return "'" + (folder_.path() / into).string() + "'";
  }

  db::Connection database() const {
    return db::Connection::open(folder_.path() / "data" / "quant" / "quant.sqlite3");
  }

  long long count(const std::string& sql) const {
    db::Statement statement = database().prepare(sql);
    return statement.step() ? statement.integer(0) : -1;
  }

  bool said(const std::string& text) const { return output().find(text) != std::string::npos; }

  testing::TempDir folder_;
};

TEST_F(ImportCsvCliTest, ImportsAFolderOfLayoutsInOneBatchAndReportsEveryFile) {
  std::string folder;
  for (const char* sample : {"cn_columns.csv", "ts_code.csv", "dot_code.csv", "SH#601318.txt"}) {
    folder = copy_sample(sample, "bars");
  }
  write_file("bars/notes.txt", "these are my notes\nnothing else\n");
  write_file("bars/empty.csv", "");
  ASSERT_EQ(run("import-csv --adjustment hfq " + folder), 3) << output();

  EXPECT_TRUE(said("cn_columns.csv: 600000 [cn-columns, hfq]: 2 rows imported, 2 rows refused "
                   "(line 4: OHLC logical error; line 5: 收盘 is not a number: abc)"))
      << output();
  EXPECT_TRUE(said("ts_code.csv: 000001 [ts-code, hfq]: 3 rows imported, 0 rows refused"));
  // The file's own adjustment wins over --adjustment.
  EXPECT_TRUE(said("dot_code.csv: 300750 [dot-code, none]: 2 rows imported, 1 rows refused "
                   "(line 3: suspended (tradestatus 0))"));
  EXPECT_TRUE(said("SH#601318.txt: 601318 中国平安 [terminal-export, hfq]: 3 rows imported"));
  EXPECT_TRUE(said("empty.csv: skipped: the file is empty"));
  EXPECT_TRUE(said("notes.txt: skipped: unrecognised header (columns: these,are,my,notes)"));
  EXPECT_TRUE(said("imported 4 of 6 files: 10 rows, 3 rows refused, 0 files refused, 2 skipped"));
  EXPECT_TRUE(said("6/6 files, 10 rows"));  // the progress line of the last batch

  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars"), 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars WHERE code = '601318' AND adjustment = 'hfq' "
                  "AND name = '中国平安' AND volume = 512345 AND date = '2024-01-02'"),
            1);
  // One dataset version per batch: one for hfq, one for the unadjusted file.
  EXPECT_EQ(count("SELECT COUNT(*) FROM datasets"), 2);
}

TEST_F(ImportCsvCliTest, CodeGivenWinsAndARefusedFileChangesNothingStored) {
  const std::string english = write_file("in/bars.csv",
                                         "Date, Open,High,Low,Close,Volume,Amount,Turnover\r\n"
                                         "2024-01-04,10,10.5,9.5,10.2,1000,10200,1.5\r\n"
                                         "2024-01-05,10.2,10.6,10.0,10.4,1200,12480,1.7\r\n");
  // A folder with --code imports each file as that stock.
  ASSERT_EQ(run("import-csv --code SZ000001 --name 平安银行 '" + (folder_.path() / "in").string() +
                "'"),
            0)
      << output();
  EXPECT_TRUE(said("bars.csv: 000001 平安银行 [english, qfq]: 2 rows imported, 0 rows refused"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars WHERE code = '000001' AND source = 'csv'"), 2);
  const long long versions = count("SELECT COUNT(*) FROM datasets");

  const std::string bad = write_file("000001.csv", "date,open,high,low,close,volume,amount\n"
                                                   "2024-01-04,10,9,9.5,10.2,1000,10200\n");
  EXPECT_EQ(run("import-csv " + bad), 3);
  EXPECT_TRUE(said("000001.csv: 000001 [english, qfq]: refused: no valid daily bars; 1 rows "
                   "refused (line 2: OHLC logical error)"))
      << output();
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars WHERE date = '2024-01-04' AND high = 10.5"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM datasets"), versions);

  EXPECT_EQ(run("import-csv " + english), 3);
  EXPECT_TRUE(said("refused: no stock code in the file or its name; give --code"));
}

TEST_F(ImportCsvCliTest, ExitStatusesTellUsageRefusalAndLostOutputApart) {
  EXPECT_EQ(run("import-csv"), 2);
  EXPECT_EQ(run("import-csv --code 60000 x.csv"), 2);
  EXPECT_TRUE(said("股票代码格式不正确")) << output();
  EXPECT_EQ(run("import-csv /nonexistent/bars.csv"), 2);
  EXPECT_TRUE(said("no such file or folder: /nonexistent/bars.csv"));
  fs::create_directories(folder_.path() / "nothing");
  EXPECT_EQ(run("import-csv '" + (folder_.path() / "nothing").string() + "'"), 3);
  EXPECT_TRUE(said("no file to import"));

  int round = 0;
  for (const std::string& redirect : {std::string(" > /dev/full"), std::string(" >&-")}) {
    EXPECT_EQ(run("ops", redirect), 4) << redirect;
    EXPECT_TRUE(said("cannot write to standard output")) << output();
    const std::string folder = copy_sample("ts_code.csv", "again" + std::to_string(round++));
    EXPECT_EQ(run("import-csv " + folder, redirect), 4) << redirect;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars WHERE code = '000001'"), 3);
}

}  // namespace
}  // namespace quorvane::quant
