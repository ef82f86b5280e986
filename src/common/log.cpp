#include "common/log.h"

#include <fmt/format.h>

#include <vector>

#include "common/log_handlers.h"
#include "common/mutex.h"

namespace quorvane::log {

namespace {
constexpr std::string_view kTimeFormat = "%Y-%m-%d %H:%M:%S";
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warning: return "WARNING";
    case Level::error: return "ERROR";
    case Level::critical: return "CRITICAL";
  }
  return "INFO";
}

std::string format_record(const Record& record) {
  std::string line = fmt::format("{} [{:<7}] {} | {}", format_local(record.time, kTimeFormat),
                                 level_name(record.level), record.logger, record.message);
  if (!record.trace.empty()) {
    line += '\n';
    line += record.trace;
    if (line.back() == '\n') line.pop_back();
  }
  return line;
}

namespace {

struct ProcessLog {
  Mutex mutex;
  std::vector<std::unique_ptr<Handler>> handlers GUARDED_BY(mutex);
};

ProcessLog& process_log() {
  static ProcessLog* log = new ProcessLog;  // never destroyed: records may come during exit
  return *log;
}

void dispatch(Record record) {
  if (record.level < kRootThreshold) return;
  record.time = std::chrono::system_clock::now();
  ProcessLog& log = process_log();
  MutexLock lock(log.mutex);
  for (auto& handler : log.handlers) handler->handle(record);
}

}  // namespace

void write(Level level, std::string_view message) {
  write_named(kProcessLoggerName, level, message);
}

void write_named(std::string_view logger_name, Level level, std::string_view message) {
  dispatch(Record{{}, std::string(logger_name), level, std::string(message), {}});
}

void write_with_trace(std::string_view logger_name, Level level, std::string_view message,
                      std::string_view trace) {
  dispatch(Record{{}, std::string(logger_name), level, std::string(message), std::string(trace)});
}

void add_handler(std::unique_ptr<Handler> handler) {
  ProcessLog& log = process_log();
  MutexLock lock(log.mutex);
  log.handlers.push_back(std::move(handler));
}

void remove_handlers() {
  ProcessLog& log = process_log();
  MutexLock lock(log.mutex);
  log.handlers.clear();
}

void replace_handlers(std::vector<std::unique_ptr<Handler>> handlers) {
  ProcessLog& log = process_log();
  MutexLock lock(log.mutex);
  log.handlers = std::move(handlers);
}

}  // namespace quorvane::log
