// Automation mode without a display: the command-line switch, and the file dialog's answer that
// only a test that started the program in automation mode can give.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/error.h"
#include "common/log.h"
#include "common/log_handlers.h"
#include "desktop/automation.h"
#include "desktop/automation_network.h"
#include "support/captured_log.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

TEST(Automation, OnlyTheExactArgumentSwitchesItOn) {
  const char* plain[] = {"quorvane"};
  const char* driven[] = {"quorvane", "--flag", "--automation"};
  const char* lookalike[] = {"quorvane", "--automation=1", "automation"};
  const char* first_only[] = {"--automation"};  // the program's own name never counts
  EXPECT_FALSE(wants_automation(1, plain));
  EXPECT_TRUE(wants_automation(3, driven));
  EXPECT_FALSE(wants_automation(3, lookalike));
  EXPECT_FALSE(wants_automation(1, first_only));
}

// One process, one order: automation mode cannot be left once entered.
TEST(Automation, TheFileDialogAnswersFromTheEnvironmentOnlyInAutomationMode) {
  ::setenv(kAutomationPickVariable, "/tmp/a.csv", 1);
  EXPECT_EQ(automation_file_choice(), std::nullopt) << "a normal run ignores the variable";

  enter_automation_mode();
  struct Case {
    const char* value;
    std::vector<fs::path> paths;
  };
  const Case cases[] = {
      {"/tmp/a.csv", {"/tmp/a.csv"}},
      {"/tmp/a.csv\n/tmp/日线 文件夹/\n", {"/tmp/a.csv", "/tmp/日线 文件夹/"}},
      {"\n/x\n\n/y", {"/x", "/y"}},
      {"", {}},  // the user cancelled
  };
  for (const auto& c : cases) {
    ::setenv(kAutomationPickVariable, c.value, 1);
    EXPECT_EQ(automation_file_choice(), std::optional(c.paths)) << c.value;
  }
  const std::optional<api::ChosenPaths> folder = automation_dialog_answer({.folder = true, .title = ""});
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->folder);
  EXPECT_TRUE(folder->paths.empty());  // the last case's variable: cancelled
  ::unsetenv(kAutomationPickVariable);
  EXPECT_EQ(automation_dialog_answer({}), std::nullopt);
  EXPECT_EQ(automation_file_choice(), std::nullopt) << "without the variable the dialog shows";
}

TEST(Automation, TheNetworkVariablesCountOnlyInAutomationMode) {
  ::setenv(kAutomationResolveVariable, "*=127.0.0.1:4443", 1);
  ::setenv(kAutomationCaVariable, QUORVANE_PAGES_DIR "/../../CMakeLists.txt", 1);
  std::vector<std::string> lines;
  log::remove_handlers();
  log::add_handler(std::make_unique<testing::CapturedLog>(lines));

  const platform::HttpClientOptions normal = http_client_options(false, {"push2.example"});
  EXPECT_TRUE(normal.connect_to.empty());
  EXPECT_TRUE(normal.extra_ca_file.empty());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("QUORVANE_AUTOMATION_RESOLVE is ignored outside automation mode"), std::string::npos);

  const platform::HttpClientOptions driven = http_client_options(true, {"push2.example"});
  EXPECT_EQ(driven.connect_to, std::vector<std::string>{"push2.example::127.0.0.1:4443"});
  EXPECT_EQ(driven.extra_ca_file, QUORVANE_PAGES_DIR "/../../CMakeLists.txt");
  ::setenv(kAutomationCaVariable, "/no/such/ca.pem", 1);
  EXPECT_THROW(http_client_options(true, {}), Error);
  log::remove_handlers();
  ::unsetenv(kAutomationResolveVariable);
  ::unsetenv(kAutomationCaVariable);
}

}  // namespace
}  // namespace quorvane::desktop
