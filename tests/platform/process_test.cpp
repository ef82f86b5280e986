// Child processes and the desktop opener of the real platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
