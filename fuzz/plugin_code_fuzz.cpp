// Fuzz target: both plugin code checks over arbitrary text (the host's includes its definition
// run of the top-level constants and functions).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "plugin/host_plugin_validator.h"
#include "plugin/worker_plugin_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  const Json code(std::string(reinterpret_cast<const char*>(data), size));
  try {
    plugin::worker::validate_python_plugin_strategy_code(code);
  } catch (const Error&) {
  }
  try {
    plugin::validate_python_plugin_strategy_code(code);
  } catch (const Error&) {
  }
  return 0;
}
