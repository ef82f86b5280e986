// Fuzz target: the batch text reader of the import. Any text that opens a list must read, item by
// item, exactly as the parsed document of the same text reads (stocks, bars, errors), or be
// refused with the same message; anything else (a crash, UB, a difference) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "support/batch_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!quorvane::starts_json_list(text)) return 0;
  const std::string streamed = quorvane::testing::batch_text_reading(text);
  const std::string whole = quorvane::testing::batch_document_reading(text);
  if (streamed != whole) {
    std::fprintf(stderr, "streamed: %.500s\nwhole:    %.500s\n", streamed.c_str(), whole.c_str());
    std::abort();
  }
  return 0;
}
