#include "plugin/worker_process.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/error.h"

namespace quorvane::plugin {
namespace {

constexpr const char* kEncodingVariable = "PYTHONIOENCODING";
// How long a dead worker's error stream may take to drain after its output has ended.
constexpr auto kErrorDrainGrace = std::chrono::milliseconds(1500);
constexpr std::size_t kReadChunkBytes = 65536;

std::string rstrip(std::string line) {
  while (!line.empty() && std::strchr(" \t\r\n\f\v", line.back()) != nullptr) line.pop_back();
  return line;
}

// Calls on_line for each line read by read (line end included) until the stream ends.
template <class Read, class OnLine>
void read_lines(Read read, OnLine on_line) {
  std::string pending;
  std::array<char, kReadChunkBytes> buffer{};
  for (std::size_t count; (count = read(std::span<char>(buffer))) > 0;) {
    pending.append(buffer.data(), count);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      on_line(pending.substr(start, end + 1 - start));
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) on_line(std::move(pending));
}

platform::ProcessOptions worker_options(const WorkerCommand& command) {
  if (command.argv.empty()) throw Error(ErrorKind::kRuntime, "Python plugin worker has no command");
  platform::ProcessOptions options{command.argv, command.working_directory, {}};
  if (std::getenv(kEncodingVariable) == nullptr) options.environment.emplace_back(kEncodingVariable, "utf-8");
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
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

void WorkerProcess::read_output() {
  read_lines([this](std::span<char> buffer) { return child_->read_stdout(buffer); },
             [this](std::string line) {
               MutexLock lock(mutex_);
               lines_.emplace_back(std::move(line));
               changed_.notify_all();
             });
  MutexLock lock(mutex_);
  lines_.emplace_back(std::nullopt);
  changed_.notify_all();
}

void WorkerProcess::read_errors() {
  read_lines([this](std::span<char> buffer) { return child_->read_stderr(buffer); },
             [this](std::string line) {
               MutexLock lock(mutex_);
               tail_.push_back(rstrip(std::move(line)));
               while (tail_.size() > kErrorTailLines) tail_.pop_front();
             });
  MutexLock lock(mutex_);
  errors_ended_ = true;
  changed_.notify_all();
}

bool WorkerProcess::running() { return child_->running(); }

bool WorkerProcess::write(std::string_view text) { return child_->write_stdin(text); }

std::optional<std::string> WorkerProcess::next_line(std::chrono::steady_clock::time_point deadline,
                                                    bool* timed_out) {
  MutexLock lock(mutex_);
  while (lines_.empty()) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && lines_.empty()) {
      *timed_out = true;
      return std::nullopt;
    }
  }
  *timed_out = false;
  std::optional<std::string> line = std::move(lines_.front());
  // The end marker stays, so every later read sees the end too.
  if (line) lines_.pop_front();
  return line;
}

std::vector<std::string> WorkerProcess::error_tail() {
  const auto deadline = std::chrono::steady_clock::now() + kErrorDrainGrace;
  MutexLock lock(mutex_);
  while (!errors_ended_ && changed_.wait_until(lock, deadline) == std::cv_status::no_timeout) {
  }
  return {tail_.begin(), tail_.end()};
}

void WorkerProcess::terminate(std::chrono::milliseconds grace) {
  if (!child_->running()) return;
  child_->terminate();
  if (!child_->wait_for(grace)) kill();
}

void WorkerProcess::kill() {
  if (!child_->running()) return;
  child_->kill();
  child_->wait();
}

}  // namespace quorvane::plugin
