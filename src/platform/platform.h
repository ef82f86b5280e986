// The one door to the operating system beyond files: child processes with pipes, the desktop's
// opener for folders and URLs, and HTTP GET. One real implementation (system_platform.h) is made
// at start-up and handed to whoever needs it; tests use the real one too.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace quorvane::platform {

// ---- HTTP ----

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string url;                   // absolute http or https URL, sent as given
  std::vector<HttpHeader> headers;   // sent in this order
  std::chrono::seconds timeout{8};   // limit of the whole exchange
  std::size_t max_body_bytes = 0;    // 0: no cap; a longer body fails with kTooLarge
};

// A response with a status in 200..299. Redirects are never followed.
struct HttpResponse {
  long status = 0;
  std::string content_encoding;  // the Content-Encoding header as sent; empty when absent
  std::string body;              // raw bytes, not decoded
};

enum class HttpFailureKind {
  kHttpStatus,  // the server answered with a status outside 200..299 (a 3xx included)
  kTls,         // handshake, certificate or host-name verification failed
  kDns,         // the host name cannot be resolved
  kTimeout,     // the time limit passed
  kRefused,     // the connection was refused
  kTooLarge,    // the body is longer than max_body_bytes
  kOther,       // any other transport failure
};

// A failed exchange. what() is the client's text, e.g. "HTTP Error 503: Service Unavailable".
class HttpError : public Error {
 public:
  HttpError(HttpFailureKind failure, const std::string& message, long status = 0)
      : Error(failure == HttpFailureKind::kTimeout ? ErrorKind::kTimeout : ErrorKind::kIo, message),
        failure_(failure),
        status_(status) {}

  HttpFailureKind failure() const noexcept { return failure_; }
  long status() const noexcept { return status_; }  // for kHttpStatus; 0 otherwise

 private:
  HttpFailureKind failure_;
  long status_;
};

// ---- child processes ----

// A program that could not be started. what() is "cannot start PROGRAM: REASON".
class SpawnError : public Error {
 public:
  SpawnError(const std::string& program, const std::string& reason)
      : Error(ErrorKind::kIo, "cannot start " + program + ": " + reason), reason_(reason) {}

  const std::string& reason() const noexcept { return reason_; }  // the system's text

 private:
  std::string reason_;
};

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is the program; a name without "/" is looked up on PATH
  std::filesystem::path working_dir;  // empty: the current folder
  std::vector<std::pair<std::string, std::string>> environment;  // added to (or replacing) ours
  // false: the child's environment is only `environment`, nothing of ours.
  bool inherit_environment = true;
  // true: the child leads a process group of its own, and kill() and terminate() reach the
  // whole group (the child's descendants included).
  bool own_process_group = false;
};

// A started child with pipes to its standard input, output and error; it starts with no signal
// blocked and SIGPIPE and SIGTERM at their defaults. The destructor closes the pipes, kills the
// child if it still runs and reaps it.
class ChildProcess {
 public:
  // group: the child leads its own process group. Throws Error when no wake-up pipe can be made.
  ChildProcess(int pid, int stdin_fd, int stdout_fd, int stderr_fd, bool group = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  int stdin_fd() const { return stdin_fd_; }    // -1 once closed
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  void close_stdin();

  // Writes all of bytes to the child's input; false when it no longer reads them (the host gets
  // no SIGPIPE for a dead reader) or the input is closed.
  bool write_stdin(std::string_view bytes);
  // Waits for some of the child's output (or error stream) and reads it into buffer; 0 at the
  // stream's end, on failure or once stop_reading() was called. Each stream may be read by its
  // own thread.
  std::size_t read_stdout(std::span<char> buffer);
  std::size_t read_stderr(std::span<char> buffer);
  // Makes every waiting and later read answer 0 at once, even while a descendant of the child
  // still holds the other ends of the pipes open.
  void stop_reading();

  // SIGTERM and SIGKILL, to the whole group when the child leads one (also after the child
  // itself has exited, for descendants it left behind).
  void terminate();
  void kill();
  // False once the child has exited (it is then reaped).
  bool running();
  // The exit status (128 + signal number when killed by a signal), or nullopt when the child
  // still runs after the limit.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  int wait();

 private:
  std::optional<int> reap(bool block);
  std::size_t read_some(int fd, std::span<char> buffer);
  void signal(int number);

  int pid_;
  bool group_;
  int wake_read_ = -1;   // readable once stop_reading() was called
  int wake_write_ = -1;
  int stdin_fd_;
  int stdout_fd_;
  int stderr_fd_;
  std::optional<int> exit_status_;
};

// ---- the interface ----

class Platform {
 public:
  virtual ~Platform() = default;

  // Starts a child with three pipes. Throws SpawnError when it cannot be started (Error for an
  // empty argv or when no pipe can be made).
  virtual std::unique_ptr<ChildProcess> spawn(const ProcessOptions& options) = 0;

  // Asks the desktop to show a folder or open a URL with its default program. True when the
  // opener was launched; false without a desktop display or when it could not be started.
  // Does not wait for it.
  virtual bool open_with_desktop(const std::string& folder_or_url) = 0;

  // One GET with certificate and host-name verification. Throws HttpError on every failure.
  virtual HttpResponse http_get(const HttpRequest& request) = 0;
};

}  // namespace quorvane::platform
