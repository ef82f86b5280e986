// Fuzz target: arbitrary input lines through the plugin worker's request handling (line
// framing, every request type, script loading and calls). A "close" just ends the line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/worker_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quorvane::plugin::WorkerRuntime runtime;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Each input line in turn, as the worker reads them.
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = input.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? input.size() : end;
    runtime.handle_line(input.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return 0;
}
