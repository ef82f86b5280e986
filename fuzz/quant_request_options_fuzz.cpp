// Reads arbitrary bytes as a page's options document and turns it into every typed options set
// of the quant engines: reading refuses only with Error, and never crashes or runs away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "quant/service/request_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvane::Json options;
  try {
    options = quorvane::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const quorvane::Error&) {
    return 0;
  }
  try {
    (void)quorvane::quant::read_stock_backtest_options(options);
    (void)quorvane::quant::read_market_backtest_options(options);
    (void)quorvane::quant::read_validation_options(options);
    (void)quorvane::quant::read_optimization_options(options);
  } catch (const quorvane::Error&) {  // an initial cash past the exact range
  }
  return 0;
}
