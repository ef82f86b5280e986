// Fuzz target: arbitrary bytes where the column file of daily bars is expected. The reader checks
// them at opening (once as given, once with the checksum made to match); every stock a file lets through is looked up and each of its values and texts
// read. Refusals are Errors; anything else (a crash, UB, a read outside the bytes) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/error.h"
#include "quant/warehouse/bar_column_file.h"

using namespace quorvane;
using quant::warehouse::BarColumnFile;

namespace {

void read_all(const std::uint8_t* data, std::size_t size, bool reseal) {
  // The reader needs 8-byte aligned bytes, as a mapping gives.
  auto words = std::make_shared<std::vector<std::uint64_t>>((size + 7) / 8);
  if (size > 0) std::memcpy(words->data(), data, size);
  const std::span<std::byte> bytes(reinterpret_cast<std::byte*>(words->data()), size);
  if (reseal) quant::warehouse::reseal_column_file(bytes);
  try {
    const auto file = BarColumnFile::parse(bytes, words);
    volatile double sink = 0;
    for (const auto& [code, adjustment] : file->keys()) {
      const auto stock = file->find(code, adjustment);
      if (!stock) continue;
      for (std::size_t row = 0; row < stock->size(); ++row) {
        sink = sink + stock->days[row] + stock->open[row] + stock->high[row] + stock->low[row] +
               stock->close[row] + stock->volume[row] + stock->amount[row] + stock->change_pct[row] +
               stock->turnover[row];
      }
      for (const auto* runs : {&stock->names, &stock->sources, &stock->imported_at}) {
        for (const auto& run : *runs) sink = sink + static_cast<double>(run.text.size() + run.first_row);
      }
    }
    (void)file->find("600000", "qfq");
  } catch (const Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_all(data, size, false);
  read_all(data, size, true);  // past the checksum, to the checks behind it
  return 0;
}
