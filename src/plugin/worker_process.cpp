#include "plugin/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/error.h"

extern char** environ;

namespace quorvane::plugin {
namespace {

constexpr std::string_view kEncodingVariable = "PYTHONIOENCODING=";
// How long a dead worker's error stream may take to drain after its output has ended.
constexpr auto kErrorDrainGrace = std::chrono::milliseconds(1500);
constexpr auto kExitPoll = std::chrono::milliseconds(2);

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw Error(ErrorKind::kRuntime,
                std::string("Python plugin worker could not start: ") + std::strerror(errno));
  }
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<std::string> worker_environment() {
  std::vector<std::string> entries;
  bool has_encoding = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
    if (entries.back().starts_with(kEncodingVariable)) has_encoding = true;
  }
  if (!has_encoding) entries.emplace_back(std::string(kEncodingVariable) + "utf-8");
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

std::string rstrip(std::string line) {
  while (!line.empty() && std::strchr(" \t\r\n\f\v", line.back()) != nullptr) line.pop_back();
  return line;
}

// Calls on_line for each line of fd (line end included) until the stream ends or fails.
template <class OnLine>
void read_lines(int fd, OnLine on_line) {
  std::string pending;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(count));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      on_line(pending.substr(start, end + 1 - start));
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) on_line(std::move(pending));
  ::close(fd);
}

}  // namespace

WorkerCommand default_worker_command() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string program = error ? "/proc/self/exe" : self.string();
  return {{program, "--quant-plugin-worker"}, error ? "" : self.parent_path().string()};
}

WorkerProcess::WorkerProcess(const WorkerCommand& command) {
  if (command.argv.empty()) throw Error(ErrorKind::kRuntime, "Python plugin worker has no command");
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  if (!command.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, command.working_directory.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = command.argv;
  std::vector<std::string> environment = worker_environment();
  const int status = ::posix_spawn(&pid_, args[0].c_str(), &actions, &attributes,
                                   pointers(args).data(), pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (status != 0) {
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    throw Error(ErrorKind::kRuntime,
                std::string("Python plugin worker could not start: ") + std::strerror(status));
  }
  input_ = in.write;
  output_reader_ = std::thread([this, fd = out.read] { read_output(fd); });
  error_reader_ = std::thread([this, fd = err.read] { read_errors(fd); });
}

WorkerProcess::~WorkerProcess() {
  close_fd(input_);
  kill();
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

void WorkerProcess::read_output(int fd) {
  read_lines(fd, [this](std::string line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(std::move(line));
    changed_.notify_all();
  });
  std::lock_guard lock(mutex_);
  lines_.emplace_back(std::nullopt);
  changed_.notify_all();
}

void WorkerProcess::read_errors(int fd) {
  read_lines(fd, [this](std::string line) {
    std::lock_guard lock(mutex_);
    tail_.push_back(rstrip(std::move(line)));
    while (tail_.size() > kErrorTailLines) tail_.pop_front();
  });
  std::lock_guard lock(mutex_);
  errors_ended_ = true;
  changed_.notify_all();
}

bool WorkerProcess::running() {
  if (exited_) return false;
  int status = 0;
  const pid_t result = ::waitpid(pid_, &status, WNOHANG);
  if (result == pid_ || (result < 0 && errno == ECHILD)) exited_ = true;
  return !exited_;
}

bool WorkerProcess::write(std::string_view text) {
  if (input_ < 0) return false;
  // A dead reader must give EPIPE here, not a SIGPIPE for the whole host.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool ok = true;
  while (!text.empty()) {
    const ssize_t count = ::write(input_, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ok = false;
      if (errno == EPIPE) {
        const timespec zero{};
        sigtimedwait(&pipe_signal, nullptr, &zero);
      }
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

std::optional<std::string> WorkerProcess::next_line(std::chrono::steady_clock::time_point deadline,
                                                    bool* timed_out) {
  std::unique_lock lock(mutex_);
  *timed_out = !changed_.wait_until(lock, deadline, [this] { return !lines_.empty(); });
  if (*timed_out) return std::nullopt;
  std::optional<std::string> line = std::move(lines_.front());
  // The end marker stays, so every later read sees the end too.
  if (line) lines_.pop_front();
  return line;
}

std::vector<std::string> WorkerProcess::error_tail() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kErrorDrainGrace, [this] { return errors_ended_; });
  return {tail_.begin(), tail_.end()};
}

bool WorkerProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kExitPoll);
  }
  return true;
}

void WorkerProcess::terminate(std::chrono::milliseconds grace) {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  if (!wait_exit(grace)) kill();
}

void WorkerProcess::kill() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exited_ = true;
}

}  // namespace quorvane::plugin
