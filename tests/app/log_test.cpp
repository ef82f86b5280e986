/*
 * Checks the process log from the written file back: line format, level threshold, the filter for
 * one harmless shutdown failure, and whole lines under several threads. The fixture points the
 * process log at a fresh file for each of these tests. The rotation tests drive a
 * RotatingFileHandler directly, with limits of about two lines, and work out from byte counts when
 * a file must roll.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/log_setup.h"
#include "common/log.h"

namespace quorvane::log {
namespace {

using app::configure_process_log;
using app::kWebViewLoggerName;

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed count or
// comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ProcessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorvane_log_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "quorvane_20240501.log";
    configure_process_log({file_, false});
  }
  void TearDown() override {
    // Handlers go first, so that the log is no longer in use when its folder is deleted.
    remove_handlers();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path file_;
};

TEST_F(ProcessLogTest, WritesLinesInTheProcessFormatFromInfoUp) {
  write(Level::debug, "not written");
  info("开始 hello");
  warning("[JS] careful");
  write_named("webview", Level::error, "shell failed");
  write(Level::critical, "stop");

  const auto lines = lines_of(file_);
  // Five records were written and the debug one falls below the threshold. The test stops on
  // another count because the lines are indexed next.
  ASSERT_EQ(lines.size(), 4u);
  // Matches a 19-character time stamp and the space after it. Level names are padded to seven
  // characters, so INFO gets three spaces, while CRITICAL, with eight, is written in full.
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"(\[INFO   \] Quorvane \| 开始 hello)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(\[WARNING\] Quorvane \| \[JS\] careful)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"(\[ERROR  \] webview \| shell failed)")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(stamp + R"(\[CRITICAL\] Quorvane \| stop)")))
      << lines[3];
}

TEST_F(ProcessLogTest, DropsOnlyTheWebViewShellsBenignShutdownFailure) {
  const std::string benign = "System.ObjectDisposedException: WebView2 control was disposed";
  write_named(kWebViewLoggerName, Level::error, benign);                  // dropped
  // The message holds neither tell-tale word; both stand in the trace, so the filter has to search
  // the two together.
  write_with_trace(kWebViewLoggerName, Level::error, "callback failed",  // dropped: trace counts
                   "ObjectDisposedException at WebView2.Invoke");
  write_named(kProcessLoggerName, Level::error, benign);                  // kept: other logger
  // One of the two words is not enough to drop a record.
  write_named(kWebViewLoggerName, Level::error, "ObjectDisposedException only");  // kept

  const std::string text = read_file(file_);
  EXPECT_EQ(lines_of(file_).size(), 2u) << text;
  EXPECT_NE(text.find("Quorvane | " + benign), std::string::npos);
  EXPECT_NE(text.find("webview | ObjectDisposedException only"), std::string::npos);
  EXPECT_EQ(text.find("callback failed"), std::string::npos);
}

TEST_F(ProcessLogTest, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied, since the loop variable changes while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) info("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = lines_of(file_);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
  // Two lines run together would fail this pattern or lower the count of 800. The thread number is
  // matched as one digit, so kThreads must not exceed 10.
  const std::regex whole(R"(.{19} \[INFO   \] Quorvane \| thread \d line \d+)");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(RotatingFileHandlerTest, RollsBeforeTheRecordThatWouldReachTheLimitAndKeepsThreeBackups) {
  const fs::path dir = fs::temp_directory_path() / ("quorvane_rotation_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "quorvane_20240501.log";
  {
    // Each formatted line is 50 bytes with its line break, so a 100-byte file holds one record.
    RotatingFileHandler handler(file, 100, 3);
    // The second record would bring the file to 50 + 50 = 100 bytes, which already reaches the
    // limit, so each record after the first causes a roll. Six records mean five rolls: 5 stays in
    // the file, 4, 3 and 2 are the backups, and 0 and 1 are gone.
    for (int i = 0; i < 6; ++i) {
      handler.handle(Record{{}, "Quorvane", Level::info, "record " + std::to_string(i), {}});
    }
  }
  auto last_record = [](const fs::path& p) {
    std::string text = read_file(p);
    // Takes "record " and one digit, eight characters, so record numbers must stay below 10.
    return text.substr(text.rfind("record "), 8);
  };
  EXPECT_EQ(last_record(file), "record 5");
  EXPECT_EQ(last_record(dir / "quorvane_20240501.log.1"), "record 4");
  EXPECT_EQ(last_record(dir / "quorvane_20240501.log.2"), "record 3");
  EXPECT_EQ(last_record(dir / "quorvane_20240501.log.3"), "record 2");
  EXPECT_FALSE(fs::exists(dir / "quorvane_20240501.log.4"));
  EXPECT_EQ(fs::file_size(file), 50u);
  fs::remove_all(dir);
}

TEST(RotatingFileHandlerTest, KeepsRecordsTogetherUntilTheLimitAndNeverRollsAnEmptyFile) {
  const fs::path dir = fs::temp_directory_path() / ("quorvane_rotation_fill_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "app.log";
  {
    RotatingFileHandler handler(file, 101, 3);
    for (int i = 0; i < 2; ++i) {  // 2 × 50 bytes = 100 < 101: same file
      handler.handle(Record{{}, "Quorvane", Level::info, "record " + std::to_string(i), {}});
    }
    EXPECT_FALSE(fs::exists(dir / "app.log.1"));
    // The file holds 100 bytes, so it rolls first; the long record then goes into the new file
    // although it exceeds the limit by itself.
    handler.handle(Record{{}, "Quorvane", Level::info, std::string(300, 'y'), {}});  // rolls once
    handler.handle(Record{{}, "Quorvane", Level::info, "after", {}});               // rolls again
  }
  // 41 bytes of stamp, level and logger name, 300 of message and one line break make 342. This
  // file is .1 because "after" pushed it there, and the first two records moved on to .2.
  EXPECT_EQ(fs::file_size(dir / "app.log.1"), 41u + 300u + 1u);
  EXPECT_EQ(fs::file_size(dir / "app.log.2"), 100u);
  // A roll of the empty file before the long record would have left one more backup.
  EXPECT_FALSE(fs::exists(dir / "app.log.3"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::log
