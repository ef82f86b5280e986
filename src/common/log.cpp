#include <mutex>
#include <vector>

#include "common/log.h"
#include "common/log_setup.h"

namespace quorvane::log {

namespace {

struct ProcessLog {
  std::mutex mutex;
  std::vector<std::unique_ptr<Handler>> handlers;  // GUARDED_BY(mutex)
};

ProcessLog& process_log() {
  static ProcessLog* log = new ProcessLog;  // never destroyed: records may come during exit
  return *log;
}

void dispatch(Record record) {
  if (record.level < kRootThreshold) return;
  record.time = std::chrono::system_clock::now();
  ProcessLog& log = process_log();
  std::lock_guard lock(log.mutex);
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
  std::lock_guard lock(log.mutex);
  log.handlers.push_back(std::move(handler));
}

void remove_handlers() {
  ProcessLog& log = process_log();
  std::lock_guard lock(log.mutex);
  log.handlers.clear();
}

void configure_process_log(const LogSettings& settings) {
  auto filter = std::make_shared<const BenignWebViewShutdownFilter>();
  std::vector<std::unique_ptr<Handler>> handlers;
  handlers.push_back(std::make_unique<RotatingFileHandler>(settings.log_file, kLogFileMaxBytes,
                                                           kLogFileBackupCount));
  if (settings.console) handlers.push_back(std::make_unique<StdoutHandler>());
  for (auto& handler : handlers) {
    handler->set_threshold(Level::info);
    handler->add_filter(filter);
  }
  ProcessLog& log = process_log();
  std::lock_guard lock(log.mutex);
  log.handlers = std::move(handlers);
}

}  // namespace quorvane::log
