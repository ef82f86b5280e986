// Fuzz target: arbitrary bytes as a daily-bar file (encoding, layout detection, title line, row
// mapping), and as delimited records under each separator. Refusals are Errors; anything else (a
// crash, UB, another exception) is a finding. Every bar read must have passed the bar checks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "quant/warehouse/bar_file_layouts.h"
#include "quant/warehouse/bar_file_text.h"

namespace {

using namespace quorvane;
using namespace quorvane::quant::warehouse;

void read_as_bar_file(std::string_view bytes) {
  try {
    const BarFile file = read_bar_file(bytes, "600000.csv");
    for (const DailyBar& bar : file.bars) {
      if (!(bar.low > 0.0) || !std::isfinite(bar.volume) || bar.volume < 0.0 ||
          bar.date.size() != 10) {
        std::abort();
      }
    }
    if (file.refusals.size() > kMaxRowRefusalsKept ||
        static_cast<long long>(file.refusals.size()) > file.refused_rows) {
      std::abort();
    }
  } catch (const Error&) {
  }
}

void read_as_records(std::string_view text) {
  for (const FieldSeparator separator :
       {FieldSeparator::kComma, FieldSeparator::kTab, FieldSeparator::kBlanks}) {
    RecordReader records(text);
    std::vector<std::string> fields;
    std::size_t last_line = 0;
    while (records.next(separator, fields)) {
      if (records.line() <= last_line) std::abort();  // every record moves forward
      last_line = records.line();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_as_bar_file(bytes);
  read_as_records(bytes);
  return 0;
}
