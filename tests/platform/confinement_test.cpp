// A confined process: what it may no longer do, tried in a child of the test.
#include "platform/confinement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace quorvane::platform {
namespace {

// Bits of the child's exit status, one per measure that did not hold.
enum Failure : int {
  kSocketOpened = 1,
  kForked = 2,
  kExecuted = 4,
  kFileGrew = 8,
  kNoThread = 16,
  kNetworkShared = 32,
};

std::string network_namespace() {
  char target[128] = {};
  return ::readlink("/proc/self/ns/net", target, sizeof target - 1) > 0 ? target : "";
}

int try_everything(const std::string& file, const std::string& parent_network) {
  int failures = 0;
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket >= 0 || errno != EPERM) failures |= kSocketOpened;
  const pid_t forked = ::fork();
  if (forked == 0) ::_exit(0);
  if (forked >= 0) failures |= kForked;
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  ::execv("/bin/true", argv);
  if (errno != EPERM) failures |= kExecuted;
  ::signal(SIGXFSZ, SIG_IGN);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0 && ::write(fd, "x", 1) == 1) failures |= kFileGrew;
  bool ran = false;
  std::thread([&] { ran = true; }).join();
  if (!ran) failures |= kNoThread;
  if (network_namespace() == parent_network) failures |= kNetworkShared;
  return failures;
}

TEST(Confinement, NoSocketForkExecOrFileGrowthButThreadsAndAFreshNetwork) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "grown").string();
  const std::string parent_network = network_namespace();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Where the kernel refuses a measure the test has nothing to show: it says so and exits 100.
    const std::vector<std::string> refused = confine_current_process({1ULL << 34, 60});
    for (const std::string& text : refused) std::fprintf(stderr, "refused: %s\n", text.c_str());
    ::_exit(refused.empty() ? try_everything(file, parent_network) : 100);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "the kernel refuses part of the confinement here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvane::platform
