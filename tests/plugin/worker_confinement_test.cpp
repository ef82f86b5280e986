// The real worker process seen from outside once it has loaded a script: its own process group,
// nothing of the host's environment, its limits, its system-call filter and its own network.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "platform/system_platform.h"
#include "plugin/worker_process.h"

namespace quorvane::plugin {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string status_field(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":")) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "";
}

std::string link_of(const std::string& path) {
  char target[256] = {};
  return ::readlink(path.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

class LoadedWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORVANE_TEST_SECRET", "host-only", 1);
    platform_ = platform::make_system_platform();
    process_ = std::make_unique<WorkerProcess>(*platform_, WorkerCommand{{QUORVANE_PLUGIN_WORKER}, ""});
    ASSERT_TRUE(process_->write(R"({"type":"init","code":"def on_bar(context, data):\n    return []"})" "\n"));
    const OutputLine answer = process_->next_line(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    ASSERT_EQ(answer.text, "{\"ok\":true}\n");
    proc_ = "/proc/" + std::to_string(process_->pid());
  }
  void TearDown() override { ::unsetenv("QUORVANE_TEST_SECRET"); }

  std::shared_ptr<platform::Platform> platform_;
  std::unique_ptr<WorkerProcess> process_;
  std::string proc_;
};

TEST_F(LoadedWorker, LeadsItsOwnGroupWithOnlyTheInterpretersEnvironment) {
  const std::string stat = read_file(proc_ + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group;
  fields >> state >> parent >> group;
  EXPECT_EQ(group, std::to_string(process_->pid()));

  const std::set<std::string> allowed = {"PYTHONIOENCODING", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};
  const std::string environment = read_file(proc_ + "/environ");
  std::set<std::string> names;
  for (std::size_t start = 0; start < environment.size(); start = environment.find('\0', start) + 1) {
    names.insert(environment.substr(start, environment.find('=', start) - start));
  }
  EXPECT_TRUE(names.contains("PYTHONIOENCODING"));
  for (const std::string& name : names) EXPECT_TRUE(allowed.contains(name)) << name;
}

TEST_F(LoadedWorker, IsLimitedFilteredAndOffTheNetwork) {
  const std::string status = read_file(proc_ + "/status");
  EXPECT_EQ(status_field(status, "Seccomp"), "2");
  EXPECT_EQ(status_field(status, "NoNewPrivs"), "1");
  const std::string limits = read_file(proc_ + "/limits");
  EXPECT_NE(limits.find("Max file size             0                    0"), std::string::npos) << limits;
  EXPECT_NE(limits.find("Max cpu time              3600                 3601"), std::string::npos) << limits;
  EXPECT_NE(link_of(proc_ + "/ns/net"), link_of("/proc/self/ns/net"));
}

}  // namespace
}  // namespace quorvane::plugin
