// Child processes and the desktop opener of the real platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/system_platform.h"
#include "support/temp_dir.h"

namespace quorvane::platform {
namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

TEST(ChildProcessTest, TalksThroughItsPipesInItsFolderWithAddedEnvironment) {
  testing::TempDir dir;
  auto platform = make_system_platform();
  auto child = platform->spawn(
      {{"sh", "-c", "read line; echo \"$line $GREETING $(pwd)\"; echo oops >&2; exit 3"},
       dir.path(),
       {{"GREETING", "hello"}}});
  const std::string input = "ping\n";
  ASSERT_EQ(::write(child->stdin_fd(), input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  child->close_stdin();
  EXPECT_EQ(read_all(child->stdout_fd()), "ping hello " + dir.path().string() + "\n");
  EXPECT_EQ(read_all(child->stderr_fd()), "oops\n");
  EXPECT_EQ(child->wait(), 3);
}

TEST(ChildProcessTest, AChildThatDoesNotEndIsKilled) {
  auto child = make_system_platform()->spawn({{"sleep", "60"}, {}, {}});
  EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(0)).has_value());
  child->kill();
  EXPECT_EQ(child->wait(), 128 + 9);
}

TEST(ChildProcessTest, AChildWithoutOurEnvironmentSeesOnlyWhatItIsGiven) {
  ProcessOptions options{{"env"}, {}, {{"ONLY", "this"}}};
  options.inherit_environment = false;
  auto child = make_system_platform()->spawn(options);
  EXPECT_EQ(read_all(child->stdout_fd()), "ONLY=this\n");
  EXPECT_EQ(child->wait(), 0);
}

// The child's output until the reads end.
std::string read_to_end(ChildProcess& child) {
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = child.read_stdout(std::span<char>(buffer))) > 0;) text.append(buffer, n);
  return text;
}

// The group's kill reaches a descendant that holds the output open; one that left the group
// (setsid) keeps it open, and stop_reading ends the reads anyway.
TEST(ChildProcessTest, AGroupDiesWholeAndReadsStopWhateverStillHoldsThePipes) {
  const auto seconds_since = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (const bool escaped : {false, true}) {
    ProcessOptions options{{"sh", "-c", escaped ? "setsid sleep 4 & echo up; wait" : "sleep 30 & echo up; wait"},
                           {},
                           {}};
    options.own_process_group = true;
    auto child = make_system_platform()->spawn(options);
    char first[3];
    ASSERT_EQ(child->read_stdout(std::span<char>(first)), 3u);
    const auto start = std::chrono::steady_clock::now();
    std::string rest;
    std::thread reader([&] { rest = read_to_end(*child); });
    child->kill();
    EXPECT_EQ(child->wait(), 128 + 9);
    if (escaped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      child->stop_reading();
    }
    reader.join();
    EXPECT_LT(seconds_since(start), 2.0) << (escaped ? "escaped" : "in the group");
    EXPECT_EQ(rest, "");
  }
}

TEST(ChildProcessTest, AMissingProgramFailsToStart) {
  EXPECT_THROW(make_system_platform()->spawn({{"/nonexistent/quorvane-no-such-program"}, {}, {}}),
               Error);
}

TEST(DesktopOpenerTest, AnswersFalseWithoutADisplay) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string saved_display = display ? display : "";
  const std::string saved_wayland = wayland ? wayland : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(make_system_platform()->open_with_desktop("/tmp"));
  if (display) ::setenv("DISPLAY", saved_display.c_str(), 1);
  if (wayland) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

}  // namespace
}  // namespace quorvane::platform
