// A child process with three pipes, seen from the host: its output lines in a queue fed by a
// reader thread, the tail of its error stream kept by another, line writes that survive a dead
// reader, and the ways to end it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvane::plugin {

// How to start a worker: the program and its arguments, and the working directory ("" keeps
// the host's).
struct WorkerCommand {
  std::vector<std::string> argv;
  std::string working_directory;
};

// The running executable with --quant-plugin-worker, in the executable's folder.
WorkerCommand default_worker_command();

class WorkerProcess {
 public:
  // Lines of the error stream kept for messages.
  static constexpr std::size_t kErrorTailLines = 20;

  // Starts the command with a copy of the environment in which PYTHONIOENCODING is "utf-8"
  // unless already set. Throws Error(kRuntime) when the process cannot start.
  explicit WorkerProcess(const WorkerCommand& command);
  // Kills the process if it still runs, reaps it and joins the reader threads.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // False once the process has exited (it is then reaped).
  bool running();
  // Writes all of text to the process's input; false when the process no longer reads it.
  bool write(std::string_view text);
  // The next output line (line end included), or nullopt for the end of output. Sets
  // *timed_out and returns nullopt when nothing arrives before the deadline.
  std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline,
                                       bool* timed_out);
  // The error stream's last lines (trailing white space removed), once the stream has ended or
  // after a short grace when it has not.
  std::vector<std::string> error_tail();

  // Sends SIGTERM, waits up to grace for the exit, then kills and reaps.
  void terminate(std::chrono::milliseconds grace);
  void kill();

 private:
  void read_output(int fd);
  void read_errors(int fd);
  bool wait_exit(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  bool exited_ = false;
  int input_ = -1;
  std::thread output_reader_;
  std::thread error_reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::optional<std::string>> lines_;  // nullopt marks the end of output
  std::deque<std::string> tail_;
  bool errors_ended_ = false;
};

}  // namespace quorvane::plugin
