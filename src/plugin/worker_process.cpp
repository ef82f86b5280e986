#include "plugin/worker_process.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/error.h"
#include "plugin/line_splitter.h"

namespace quorvane::plugin {
namespace {

constexpr const char* kEncodingVariable = "PYTHONIOENCODING";
// How long a dead worker's error stream may take to drain after its output has ended.
constexpr auto kErrorDrainGrace = std::chrono::milliseconds(500);
constexpr std::size_t kReadChunkBytes = 65536;
// The longest kept line of the error stream; the rest of a longer one is dropped.
constexpr std::size_t kErrorLineBytes = 4096;

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build's worker needs the sanitizer's own settings (the leak suppressions).
constexpr std::array<const char*, 3> kPassedVariables = {"ASAN_OPTIONS", "LSAN_OPTIONS",
                                                        "UBSAN_OPTIONS"};
#else
constexpr std::array<const char*, 0> kPassedVariables = {};
#endif

std::string rstrip(std::string line) {
  while (!line.empty() && std::strchr(" \t\r\n\f\v", line.back()) != nullptr) line.pop_back();
  return line;
}

// Feeds everything read by read into the splitter until the stream ends.
template <class Read, class OnLine, class OnTooLong>
void read_lines(Read read, std::size_t max_line_bytes, OnLine on_line, OnTooLong on_too_long) {
  LineSplitter splitter(max_line_bytes);
  std::vector<char> buffer(kReadChunkBytes);
  for (std::size_t count; (count = read(std::span<char>(buffer))) > 0;) {
    splitter.feed(std::string_view(buffer.data(), count), on_line, on_too_long);
  }
  splitter.finish(on_line);
}

// Nothing of the host's environment reaches the worker (the scripts could read it).
platform::ProcessOptions worker_options(const WorkerCommand& command) {
  if (command.argv.empty()) throw Error(ErrorKind::kRuntime, "Python plugin worker has no command");
  platform::ProcessOptions options{command.argv, command.working_directory, {}};
  options.inherit_environment = false;
  options.own_process_group = true;
  const char* encoding = std::getenv(kEncodingVariable);
  options.environment.emplace_back(kEncodingVariable, encoding != nullptr ? encoding : "utf-8");
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name)) options.environment.emplace_back(name, value);
  }
  return options;
}

}  // namespace

WorkerCommand default_worker_command() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string program = error ? "/proc/self/exe" : self.string();
  return {{program, "--quant-plugin-worker"}, error ? "" : self.parent_path().string()};
}

WorkerProcess::WorkerProcess(platform::Platform& platform, const WorkerCommand& command) {
  const platform::ProcessOptions options = worker_options(command);
  try {
    child_ = platform.spawn(options);
  } catch (const platform::SpawnError& error) {
    throw Error(ErrorKind::kRuntime, "Python plugin worker could not start: " + error.reason());
  } catch (const Error& error) {
    throw Error(ErrorKind::kRuntime, std::string("Python plugin worker could not start: ") + error.what());
  }
  output_reader_ = std::thread([this] { read_output(); });
  error_reader_ = std::thread([this] { read_errors(); });
}

WorkerProcess::~WorkerProcess() {
  child_->close_stdin();
  kill();
  // A descendant that escaped the group may still hold the pipes: the readers stop anyway.
  child_->stop_reading();
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

void WorkerProcess::read_output() {
  const auto push = [this](OutputLine line) {
    MutexLock lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  };
  read_lines([this](std::span<char> buffer) { return child_->read_stdout(buffer); },
             kMaxOutputLineBytes,
             [&](std::string line) { push({OutputLine::kLine, std::move(line)}); },
             [&] { push({OutputLine::kTooLong, {}}); });
  push({OutputLine::kEnd, {}});
}

void WorkerProcess::read_errors() {
  const auto keep = [this](std::string line) {
    MutexLock lock(mutex_);
    tail_.push_back(rstrip(std::move(line)));
    while (tail_.size() > kErrorTailLines) tail_.pop_front();
  };
  read_lines([this](std::span<char> buffer) { return child_->read_stderr(buffer); },
             kErrorLineBytes, keep, [&] { keep("(error line longer than 4096 bytes)"); });
  MutexLock lock(mutex_);
  errors_ended_ = true;
  changed_.notify_all();
}

bool WorkerProcess::running() { return child_->running(); }

bool WorkerProcess::write(std::string_view text) { return child_->write_stdin(text); }

OutputLine WorkerProcess::next_line(std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mutex_);
  while (lines_.empty()) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && lines_.empty()) {
      return {OutputLine::kTimedOut, {}};
    }
  }
  OutputLine line = std::move(lines_.front());
  // The end marker stays, so every later read sees the end too.
  if (line.kind != OutputLine::kEnd) lines_.pop_front();
  return line;
}

std::vector<std::string> WorkerProcess::error_tail() {
  // Descendants the dead worker left behind would keep the error stream open.
  if (!child_->running()) child_->kill();
  const auto deadline = std::chrono::steady_clock::now() + kErrorDrainGrace;
  MutexLock lock(mutex_);
  while (!errors_ended_ && changed_.wait_until(lock, deadline) == std::cv_status::no_timeout) {
  }
  return {tail_.begin(), tail_.end()};
}

void WorkerProcess::terminate(std::chrono::milliseconds grace) {
  if (child_->running()) {
    child_->terminate();
    child_->wait_for(grace);
  }
  kill();  // whatever is left of the group
}

void WorkerProcess::kill() {
  child_->kill();  // the whole group, also once the worker itself has exited
  if (child_->running()) child_->wait();
}

}  // namespace quorvane::plugin
