// The process log "Quorvane". Until set up (log_setup.h), records go nowhere.
// Thread-safe: records may be written from any thread.
#pragma once
#include <string_view>

namespace quorvane::log {

enum class Level { debug = 10, info = 20, warning = 30, error = 40, critical = 50 };

inline constexpr std::string_view kProcessLoggerName = "Quorvane";
// Logger of the web-view shell's own messages.
inline constexpr std::string_view kWebViewLoggerName = "webview";

// Writes one record of the "Quorvane" logger.
void write(Level level, std::string_view message);
// Writes one record of another named logger (e.g. the web-view shell's own).
void write_named(std::string_view logger_name, Level level, std::string_view message);
// Writes one record that carries a formatted failure trace, printed after the message on its own lines.
void write_with_trace(std::string_view logger_name, Level level, std::string_view message,
                      std::string_view trace);

inline void info(std::string_view m) { write(Level::info, m); }
inline void warning(std::string_view m) { write(Level::warning, m); }
inline void error(std::string_view m) { write(Level::error, m); }

}  // namespace quorvane::log
