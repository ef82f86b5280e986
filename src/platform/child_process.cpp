// Child processes with three pipes, started by posix_spawn.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "platform/spawn.h"

extern char** environ;

namespace quorvane::platform {

namespace {

constexpr std::chrono::milliseconds kWaitPollInterval{2};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// NAME=value texts of our environment with the changes applied.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& change : changes) replaced = replaced || change.first == name;
    if (!replaced) entries.push_back(entry);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<std::string> only(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> texts;
  for (const auto& [name, value] : entries) texts.push_back(name + "=" + value);
  return texts;
}

std::vector<char*> pointers_of(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// No signal blocked, SIGPIPE and SIGTERM at their defaults, whatever the spawning thread has.
void set_default_signals(posix_spawnattr_t& attributes) {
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
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Error(ErrorKind::kIo, std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

}  // namespace

int spawn_detached(const std::vector<std::string>& argv, std::vector<std::string>* environment,
                   const SpawnStreams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  set_default_signals(attributes);
  if (streams.own_process_group) {
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  const int fds[3] = {streams.in, streams.out, streams.err};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                       target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!streams.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, streams.working_dir.c_str());
  }
  std::vector<std::string> arguments = argv;
  std::vector<char*> argument_pointers = pointers_of(arguments);
  std::vector<char*> environment_pointers;
  if (environment != nullptr) environment_pointers = pointers_of(*environment);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, arguments.at(0).c_str(), &actions, &attributes,
                              argument_pointers.data(),
                              environment != nullptr ? environment_pointers.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    throw SpawnError(arguments[0], std::strerror(rc));
  }
  return pid;
}

std::unique_ptr<ChildProcess> spawn_with_pipes(const ProcessOptions& options) {
  if (options.argv.empty()) throw Error("no program to start");
  Pipe in, out, err;
  std::vector<std::string> environment = options.inherit_environment
                                             ? environment_with(options.environment)
                                             : only(options.environment);
  const int pid =
      spawn_detached(options.argv, &environment,
                     {in.read, out.write, err.write, options.working_dir, options.own_process_group});
  std::unique_ptr<ChildProcess> child;
  try {
    child = std::make_unique<ChildProcess>(pid, in.write, out.read, err.read,
                                           options.own_process_group);
  } catch (...) {
    ::kill(options.own_process_group ? -pid : pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw;
  }
  in.write = out.read = err.read = -1;  // owned by the child object now
  return child;
}

ChildProcess::ChildProcess(int pid, int stdin_fd, int stdout_fd, int stderr_fd, bool group)
    : pid_(pid), group_(group), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd), stderr_fd_(stderr_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw Error(ErrorKind::kIo, std::strerror(errno));
  wake_read_ = fds[0];
  wake_write_ = fds[1];
}

ChildProcess::~ChildProcess() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  if (group_) kill();  // the descendants too, even when the child has already exited
  if (!reap(false)) {
    kill();
    reap(true);
  }
  close_fd(wake_read_);
  close_fd(wake_write_);
}

void ChildProcess::stop_reading() {
  if (wake_write_ >= 0) close_fd(wake_write_);  // the read end then polls as hung up
}

std::size_t ChildProcess::read_some(int fd, std::span<char> buffer) {
  pollfd waits[2] = {{fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || waits[1].revents != 0) return 0;
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return count > 0 ? static_cast<std::size_t>(count) : 0;
  }
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

bool ChildProcess::write_stdin(std::string_view bytes) {
  if (stdin_fd_ < 0) return false;
  // A dead reader must give EPIPE here, not a SIGPIPE for the whole host.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t count = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ok = false;
      if (errno == EPIPE) {
        const timespec zero{};
        sigtimedwait(&pipe_signal, nullptr, &zero);
      }
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

std::size_t ChildProcess::read_stdout(std::span<char> buffer) { return read_some(stdout_fd_, buffer); }

std::size_t ChildProcess::read_stderr(std::span<char> buffer) { return read_some(stderr_fd_, buffer); }

void ChildProcess::signal(int number) {
  // The group outlives its leader while descendants remain, and its id is not reused meanwhile.
  if (group_) {
    ::kill(-pid_, number);
  } else if (!exit_status_) {
    ::kill(pid_, number);
  }
}

void ChildProcess::terminate() { signal(SIGTERM); }

void ChildProcess::kill() { signal(SIGKILL); }

std::optional<int> ChildProcess::reap(bool block) {
  if (exit_status_) return exit_status_;
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return std::nullopt;
  if (done < 0) {
    exit_status_ = -1;
  } else {
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return exit_status_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto status = reap(false)) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kWaitPollInterval);
  }
}

bool ChildProcess::running() { return !reap(false); }

int ChildProcess::wait() { return *reap(true); }

}  // namespace quorvane::platform
