// Fuzz target: a page's signal options and a stored signal row, read from arbitrary JSON text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "quant/service/signal_requests.h"
#include "quant/signals/signal_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  Json value;
  try {
    value = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Error&) {
    return 0;
  }
  (void)quant::read_scan_options(value);
  (void)quant::read_signal_options(value);
  (void)quant::read_performance_options(value);
  (void)quant::signals::signal_row_to_dict(value, "2024-01-10");
  return 0;
}
