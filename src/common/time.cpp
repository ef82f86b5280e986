#include "common/time.h"

#include <ctime>
#include <cstdio>

namespace quorvane {

std::string format_local(SystemTime t, std::string_view strftime_format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buf[256];
  const std::size_t n = std::strftime(buf, sizeof buf, std::string(strftime_format).c_str(), &local);
  return std::string(buf, n);
}

std::string local_iso_seconds(SystemTime t) {
  // to_time_t truncates toward the second, like the fraction-less ISO form.
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  return format_local(whole, "%Y-%m-%dT%H:%M:%S");
}

std::string local_iso_micro(SystemTime t) {
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t - whole).count();
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
  return format_local(whole, "%Y-%m-%dT%H:%M:%S") + fraction;
}

std::string now_iso() { return local_iso_seconds(std::chrono::system_clock::now()); }

}  // namespace quorvane
