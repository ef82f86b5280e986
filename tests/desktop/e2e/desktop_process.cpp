#include "desktop/e2e/desktop_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quorvane::testing {

DesktopProcess::DesktopProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::filesystem::path& scratch) {
  pid_ = ::fork();
  if (pid_ != 0) return;
  ::setpgid(0, 0);  // the program's own children (web processes, a driven browser) share its group
  const int out = ::open((scratch / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open((scratch / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(out, 1);
  ::dup2(err, 2);
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

DesktopProcess::~DesktopProcess() {
  if (pid_ <= 0) return;
  const bool still_running = running();
  ::kill(-pid_, SIGKILL);  // whatever the program started and left behind
  if (still_running) ::waitpid(pid_, nullptr, 0);
}

bool DesktopProcess::running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> DesktopProcess::wait_for_exit() {
  const auto start = std::chrono::steady_clock::now();
  while (running() && before_deadline(start)) std::this_thread::sleep_for(kPollInterval);
  if (running()) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return std::nullopt;
  }
  return status_;
}

bool wait_for_text(const std::filesystem::path& file, const std::string& text,
                   DesktopProcess& process) {
  const auto start = std::chrono::steady_clock::now();
  while (before_deadline(start)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (content.str().find(text) != std::string::npos) return true;
    if (!process.running()) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

}  // namespace quorvane::testing
