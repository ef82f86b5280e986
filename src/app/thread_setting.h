// How many threads the research engines use: QUORVANE_THREADS when it is set and valid, else the
// CPUs this process may run on. Decided once at start-up; the engines are handed the count.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane::app {

inline constexpr std::string_view kThreadsVariable = "QUORVANE_THREADS";
// More threads than this only cost memory and start-up on any desktop machine.
inline constexpr std::size_t kMaxThreadSetting = 256;

// The count a QUORVANE_THREADS value asks for: a whole number 1..kMaxThreadSetting, digits
// only (surrounding blanks allowed); nullopt for anything else.
std::optional<std::size_t> parse_thread_setting(std::string_view text);

// The process's thread count: QUORVANE_THREADS when valid; otherwise the CPUs of the process's
// affinity, and an unusable value is ignored with one warning line in the log.
std::size_t configured_thread_count();

}  // namespace quorvane::app
