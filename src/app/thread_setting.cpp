#include "app/thread_setting.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "common/log.h"
#include "common/parallel.h"

namespace quorvane::app {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::size_t> parse_thread_setting(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (count < 1 || count > kMaxThreadSetting) return std::nullopt;
  return count;
}

std::size_t configured_thread_count() {
  const std::size_t usable = usable_thread_count();
  const char* value = std::getenv(std::string(kThreadsVariable).c_str());
  if (value == nullptr) return usable;
  if (const auto count = parse_thread_setting(value)) return *count;
  log::warning(std::string(kThreadsVariable) + " ignored: expected a whole number from 1 to " +
               std::to_string(kMaxThreadSetting) + "; using " + std::to_string(usable) +
               " threads");
  return usable;
}

}  // namespace quorvane::app
