// Local wall-clock time in the text forms the program writes.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace quorvane {

using SystemTime = std::chrono::system_clock::time_point;

// strftime in local time.
std::string format_local(SystemTime t, std::string_view strftime_format);
// YYYY-MM-DDTHH:MM:SS, local, no fraction or zone.
std::string local_iso_seconds(SystemTime t);
// YYYY-MM-DDTHH:MM:SS.ffffff, local, microseconds always written.
std::string local_iso_micro(SystemTime t);
// Timestamp of quant rows: local_iso_seconds of now.
std::string now_iso();

}  // namespace quorvane
