// Fuzz target: the forward scanners over arbitrary text — release version texts and the
// plugin function headers that mark a submission as plugin code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/release_version.h"
#include "quant/strategy/strategy_modes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto version = parse_release_version(text)) {
    if (version->major > 9999 || version->suffix.size() > kMaxVersionSuffixChars + 1) __builtin_trap();
  }
  (void)quant::strategy::looks_like_python_plugin_code(Json(std::string(text)));
  return 0;
}
