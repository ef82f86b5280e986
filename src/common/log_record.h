// One log record and its line format: "2024-05-01 09:30:00 [INFO   ] Quorvane | message".
#pragma once
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/time.h"

namespace quorvane::log {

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

}  // namespace quorvane::log
