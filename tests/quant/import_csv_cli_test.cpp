// The quorvane-cli import-csv command, run as a real process over a temporary data directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "quant/db/connection.h"
#include "support/temp_dir.h"

namespace quorvane::quant {
namespace {

const std::filesystem::path kCli = std::filesystem::path(QUORVANE_BIN_DIR) / "quorvane-cli";

class ImportCsvCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kCli)) {
      GTEST_SKIP() << "quorvane-cli is not built";
    }
  }

  int run(const std::string& arguments) {
    const std::string command = "QUORVANE_APP_DATA_DIR='" + folder_.path().string() + "/data' '" +
                                kCli.string() + "' import-csv " + arguments + " > '" +
                                (folder_.path() / "out.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output() const {
    std::ifstream in(folder_.path() / "out.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string write_csv(const std::string& text) const {
    const auto path = folder_.path() / "bars.csv";
    std::ofstream(path, std::ios::binary) << text;
    return "'" + path.string() + "'";
  }

  testing::TempDir folder_;
};

TEST_F(ImportCsvCliTest, ImportsOneStockThroughTheHostOperation) {
  const std::string csv = write_csv(
      "\xEF\xBB\xBF" "Date, Open,High,Low,Close,Volume,Amount,Turnover\r\n"
      "2024-01-04,10,10.5,9.5,10.2,1000,\"10,200\",1.5\r\n"
      "2024-01-05,10.2,10.6,10.0,10.4,1200,12480,1.7\r\n"
      "\r\n"
      "2024-01-08,10.4,10.3,10.1,10.5,900,9400,1.1\r\n");  // high below close: invalid
  ASSERT_EQ(run("--code SZ000001 --name '平安银行' " + csv), 0) << output();
  EXPECT_NE(output().find("imported 000001 平安银行: 2 rows, 1 invalid"), std::string::npos)
      << output();

  const db::Connection connection =
      db::Connection::open(folder_.path() / "data" / "quant" / "quant.sqlite3");
  db::Statement rows = connection.prepare(
      "SELECT date, amount, turnover, source, adjustment FROM daily_bars ORDER BY date");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(0), "2024-01-04");
  EXPECT_EQ(rows.real(1), 0.0);  // "10,200" is not a number; the row stays valid
  EXPECT_EQ(rows.real(2), 1.5);
  EXPECT_EQ(rows.text(3), "csv");
  EXPECT_EQ(rows.text(4), "qfq");
  ASSERT_TRUE(rows.step());
  EXPECT_FALSE(rows.step());
}

TEST_F(ImportCsvCliTest, RefusesBadUsageAndBadFiles) {
  EXPECT_EQ(run(write_csv("date,open\n")), 2);  // no --code
  EXPECT_EQ(run("--code 600000 " + write_csv("date,open,high,low,close\n")), 2);
  EXPECT_NE(output().find("CSV header lacks the column volume"), std::string::npos) << output();
  EXPECT_EQ(run("--code 600000 /nonexistent/bars.csv"), 2);
  EXPECT_EQ(run("--code 60000 " + write_csv("date,open,high,low,close,volume,amount\n"
                                            "2024-01-04,10,10.5,9.5,10.2,1000,10200\n")),
            1);
  EXPECT_NE(output().find("股票代码格式不正确"), std::string::npos) << output();
}

}  // namespace
}  // namespace quorvane::quant
