// The process log "Quorvane": records, their line format and the handlers they go to. Until
// handlers are added (the app's log set-up), records go nowhere. Thread-safe: records may be
// written from any thread.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "common/time.h"

namespace quorvane::log {

enum class Level { debug = 10, info = 20, warning = 30, error = 40, critical = 50 };

inline constexpr std::string_view kProcessLoggerName = "Quorvane";
// Records below this level are not written at all.
inline constexpr Level kRootThreshold = Level::info;

// One record; written as "2024-05-01 09:30:00 [INFO   ] Quorvane | message".
struct Record {
  SystemTime time;
  std::string logger;
  Level level = Level::info;
  std::string message;
  std::string trace;  // formatted failure trace; empty when the record carries none
};

// DEBUG, INFO, WARNING, ERROR, CRITICAL.
std::string_view level_name(Level level);
// The record as written, without the final line break; a trace follows the message on new lines.
std::string format_record(const Record& record);

// Writes one record of the "Quorvane" logger.
void write(Level level, std::string_view message);
// Writes one record of another named logger (e.g. the web-view shell's own).
void write_named(std::string_view logger_name, Level level, std::string_view message);
// Writes one record that carries a formatted failure trace, printed after the message on its own lines.
void write_with_trace(std::string_view logger_name, Level level, std::string_view message,
                      std::string_view trace);

class Handler;  // log_handlers.h
// Adds one handler as given (no threshold or filter added).
void add_handler(std::unique_ptr<Handler> handler);
// Replaces every handler by these.
void replace_handlers(std::vector<std::unique_ptr<Handler>> handlers);
// Removes (and closes) every handler.
void remove_handlers();

inline void info(std::string_view m) { write(Level::info, m); }
inline void warning(std::string_view m) { write(Level::warning, m); }
inline void error(std::string_view m) { write(Level::error, m); }

}  // namespace quorvane::log
