#include "common/log_record.h"

#include <fmt/format.h>

namespace quorvane::log {

namespace {
constexpr std::string_view kTimeFormat = "%Y-%m-%d %H:%M:%S";
}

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

}  // namespace quorvane::log
