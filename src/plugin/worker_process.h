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

// One item read from the worker's output.
struct OutputLine {
  enum Kind {
    kLine,      // text: a line, line end included
    kTooLong,   // a line longer than kMaxOutputLineBytes (its bytes are dropped)
    kEnd,       // the output ended
    kTimedOut,  // nothing arrived before the deadline
  };
  Kind kind = kLine;
  std::string text;
};

class WorkerProcess {
 public:
  // Lines of the error stream kept for messages.
  static constexpr std::size_t kErrorTailLines = 20;
  // The longest answer line the host reads from a worker.
  static constexpr std::size_t kMaxOutputLineBytes = std::size_t{64} << 20;

  // Starts the command on the platform as the leader of a process group of its own, with an
  // environment of PYTHONIOENCODING alone ("utf-8" unless ours sets it; a sanitizer build adds its
  // settings). Throws Error(kRuntime) when the process cannot start.
  WorkerProcess(platform::Platform& platform, const WorkerCommand& command);
  // Kills the process group, reaps the process and joins the reader threads, without waiting for
  // descendants that keep the pipes open.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // False once the process has exited (it is then reaped).
  bool running();
  // Writes all of text to the process's input; false when the process no longer reads it.
  bool write(std::string_view text);
  // The next item of the output; kTimedOut when nothing arrives before the deadline. After kEnd
  // every call answers kEnd.
  OutputLine next_line(std::chrono::steady_clock::time_point deadline);
  // The error stream's last lines (trailing white space removed), once the stream has ended or
  // after a short grace when it has not. A dead worker's group is killed first.
  std::vector<std::string> error_tail();

  // Sends SIGTERM to the group, waits up to grace for the worker's exit, then kills the group
  // and reaps the worker.
  void terminate(std::chrono::milliseconds grace);
  // Kills the group and reaps the worker.
  void kill();

  int pid() const { return child_->pid(); }

 private:
  void read_output();
  void read_errors();

  std::unique_ptr<platform::ChildProcess> child_;
  std::thread output_reader_;
  std::thread error_reader_;

  Mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<OutputLine> lines_ GUARDED_BY(mutex_);
  std::deque<std::string> tail_ GUARDED_BY(mutex_);
  bool errors_ended_ GUARDED_BY(mutex_) = false;
};

}  // namespace quorvane::plugin
