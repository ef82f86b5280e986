// Fuzz target: the command line's CSV bar reader over arbitrary text (header, quoting, line
// breaks, byte order mark). A refusal is an Error; the bars read must write out as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "quorvane-cli/csv_bars.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const quorvane::Json bars =
        quorvane::cli::bars_from_csv(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bars.is_array()) __builtin_trap();
    (void)quorvane::dump_json(bars);
  } catch (const quorvane::Error&) {
  }
  return 0;
}
