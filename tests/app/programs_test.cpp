// The two programs, run as the user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string_view>

#include "app/run_program.h"
#include "app/temp_env.h"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::built_program;
using quorvane::testing::EnvChanges;
using quorvane::testing::ProgramRun;
using quorvane::testing::read_text;
using quorvane::testing::run_program;
using quorvane::testing::TempDir;

class ProgramsTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return temp_.path() / "data"; }
  EnvChanges env() const {
    return {{"QUORVANE_APP_DATA_DIR", data_dir().string()},
            {"QUORVANE_QUIET_IMPORT", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
  }
  ProgramRun cli(const std::vector<std::string>& args, const std::string& input = "") {
    return run_program(built_program("quorvane-cli"), args, env(), temp_.path(), input);
  }
  // The single log file of the run.
  std::string log_text() const {
    for (const auto& e : fs::directory_iterator(data_dir() / "logs")) return read_text(e.path());
    return {};
  }

  TempDir temp_;
};

TEST_F(ProgramsTest, CliPrintsOnlyTheAnswerInItsForm) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {{"call", "get_app_version"}, "", "1.3.65\n"},
      {{"call", "get_data_dir"}, "", data_dir().string() + "\n"},
      {{"call", "quant_save_strategy", "[5]"}, "", "{\"ok\":false,\"error\":\"payload must be JSON\"}\n"},
      {{"call", "quant_save_strategy", "-"}, "[5]", "{\"ok\":false,\"error\":\"payload must be JSON\"}\n"},
      {{"call", "js_log", "[\"info\",\"x\"]"}, "", "null\n"},
      {{"call", "open_log_dir"}, "", "false\n"},  // no display in tests
  };
  for (const Case& c : cases) {
    const ProgramRun run = cli(c.args, c.input);
    EXPECT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[1];
  }
}

// A long call draws its progress on one line of a terminal, erased before the answer; a file
// as standard error receives nothing, and standard output is the answer either way.
TEST_F(ProgramsTest, CliShowsProgressOnlyOnATerminal) {
  std::string items = "[";
  for (int s = 0; s < 3; ++s) {
    items += std::string(s > 0 ? "," : "") + R"({"code":"60000)" + std::to_string(s) +
             R"(","bars":[{"date":"2024-01-02","open":10,"high":11,"low":9,"close":10.5}]})";
  }
  items += "]";
  const std::vector<std::string> args = {"call", "quant_import_many_stock_bars", "-"};
  const ProgramRun on_terminal = quorvane::testing::run_program_on_terminal(
      built_program("quorvane-cli"), args, env(), temp_.path(), "[" + items + "]");
  EXPECT_EQ(on_terminal.status, 0);
  EXPECT_EQ(on_terminal.out.rfind(R"({"ok":true,"importedStocks":3,)", 0), 0u) << on_terminal.out;
  // What follows, if anything, is a sanitizer's report at exit.
  const std::string drawn = "\r\033[Kstocks 0/3 (0%)\r\033[Kstocks 1/3 (33%)"
                            "\r\033[Kstocks 2/3 (66%)\r\033[Kstocks 3/3 (100%)\r\033[K";
  EXPECT_EQ(on_terminal.err.substr(0, drawn.size()), drawn);

  const ProgramRun on_file = cli(args, "[" + items + "]");
  EXPECT_EQ(on_file.status, 0);
  EXPECT_EQ(on_file.out.rfind(R"({"ok":true,"importedStocks":3,)", 0), 0u);
  EXPECT_EQ(on_file.err, "");
}

TEST_F(ProgramsTest, CliJsLogWritesAWarningLineIntoTheDataDirectorysLog) {
  const ProgramRun run = cli({"call", "js_log", R"(["warn","hello"])"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::regex line(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[WARNING\] Quorvane \| \[JS\] hello\n)");
  EXPECT_TRUE(std::regex_search(log_text(), line)) << log_text();
  EXPECT_EQ(run.out, "null\n");
}

TEST_F(ProgramsTest, CliRejectsBadUsageWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"call", "no_such_operation"},
      {"call", "get_app_version", "[1"},
      {"call", "get_app_version", "{}"},
      {"call", "get_app_version", "[1]"},  // more arguments than parameters
      {"call"},
      {"frobnicate"},
  };
  for (const auto& args : cases) {
    const ProgramRun run = cli(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_FALSE(run.err.empty()) << args.back();
  }
}

TEST_F(ProgramsTest, CliListsOperationsWithDefaults) {
  const ProgramRun run = cli({"ops"});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "js_log(level, message)");
  EXPECT_NE(run.out.find("\nquant_get_stock_bars(code, limit=260, adjustment=\"qfq\")\n"),
            std::string::npos);
  EXPECT_TRUE(run.out.ends_with(
      "http_get(url, quiet=false, timeout_seconds=null, max_attempts=null)\n"
      "quant_import_bar_files(selection, options_json=\"{}\")\n"
      "quant_list_stocks()\n"
      "quant_fetch_stock_bars(request_json=\"{}\")\n"
      "quant_get_storage_health()\n"
      "quant_list_signals(limit=500, strategy_id=\"\")\n"
      "quant_list_backtest_runs(offset=0, limit=50)\n"
      "quant_get_backtest_run(run_id)\n"
      "quant_delete_backtest_run(run_id)\n"));
}

TEST_F(ProgramsTest, DesktopWritesTheBannerToTheLogAndToStdoutUnlessQuiet) {
  const ProgramRun loud = run_program(built_program("quorvane"), {}, env(), temp_.path());
  ASSERT_EQ(loud.status, 0) << loud.err;
  const std::string log = log_text();
  const std::string rule(60, '=');
  const std::regex banner(
      "\\[INFO   \\] Quorvane \\| " + rule + "\n.*\\| Quorvane 桌面版启动\n.*\\| 运行环境: [^\n]+\n"
      ".*\\| 日志文件: " + data_dir().string() + "/logs/quorvane_\\d{8}\\.log\n"
      ".*\\| 启动时间: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\n");
  EXPECT_TRUE(std::regex_search(log, banner)) << log;
  EXPECT_NE(loud.out.find("Quorvane 桌面版启动"), std::string::npos);

  EnvChanges quiet_env = env();
  quiet_env["QUORVANE_QUIET_IMPORT"] = "1";
  const ProgramRun quiet = run_program(built_program("quorvane"), {}, quiet_env, temp_.path());
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out.find("Quorvane |"), std::string::npos) << quiet.out;
  EXPECT_GT(log_text().size(), log.size());
}

TEST_F(ProgramsTest, DesktopWithoutStdoutKeepsItsLogFileClean) {
  const ProgramRun run = run_program(built_program("quorvane"), {}, env(), temp_.path(), "", true);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = log_text();
  // One run's lines, each once, and no complaint about the missing console.
  const auto occurrences = [&log](std::string_view text) {
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(occurrences("Quorvane 桌面版启动"), 1u) << log;
  EXPECT_EQ(occurrences("应用结束时间"), 1u) << log;
  EXPECT_EQ(occurrences("Bad file descriptor"), 0u) << log;
  EXPECT_EQ(occurrences("Broken pipe"), 0u) << log;
}

TEST_F(ProgramsTest, WorkerArgumentAnywhereSkipsStartUp) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--quant-plugin-worker"}, {"--other", "--quant-plugin-worker", "x"}}) {
    const ProgramRun run =
        run_program(built_program("quorvane"), args, env(), temp_.path(), "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(data_dir()));
  }
}

TEST_F(ProgramsTest, UnusableLogFolderStopsBothProgramsWithAMessage) {
  quorvane::testing::write_text(data_dir(), "a file where the data folder should be");
  const ProgramRun desktop = run_program(built_program("quorvane"), {}, env(), temp_.path());
  EXPECT_NE(desktop.status, 0);
  EXPECT_NE(desktop.err.find("log folder"), std::string::npos) << desktop.err;
  const ProgramRun command = cli({"call", "get_app_version"});
  EXPECT_NE(command.status, 0);
  EXPECT_EQ(command.out, "");
  EXPECT_NE(command.err.find("log folder"), std::string::npos) << command.err;
}

}  // namespace
}  // namespace quorvane::app
