// Fuzz target: a QUORVANE_THREADS value, read as the thread count it asks for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/thread_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  const auto count =
      app::parse_thread_setting(std::string_view(reinterpret_cast<const char*>(data), size));
  if (count && (*count < 1 || *count > app::kMaxThreadSetting)) std::abort();
  return 0;
}
