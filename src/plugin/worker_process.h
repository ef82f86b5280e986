// The worker's child process seen from the host: started through the platform, its output lines
// in a queue fed by a reader thread, the tail of its error stream kept by another, and the ways
// to end it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "platform/platform.h"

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

  // Starts the command on the platform with our environment, PYTHONIOENCODING "utf-8" added
  // unless already set. Throws Error(kRuntime) when the process cannot start.
  WorkerProcess(platform::Platform& platform, const WorkerCommand& command);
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
  void read_output();
  void read_errors();

  std::unique_ptr<platform::ChildProcess> child_;
  std::thread output_reader_;
  std::thread error_reader_;

  Mutex mutex_;
  std::condition_variable_any changed_;
  // nullopt marks the end of output.
  std::deque<std::optional<std::string>> lines_ GUARDED_BY(mutex_);
  std::deque<std::string> tail_ GUARDED_BY(mutex_);
  bool errors_ended_ GUARDED_BY(mutex_) = false;
};

}  // namespace quorvane::plugin
