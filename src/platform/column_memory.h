// Memory for the derived columns of many stocks at once: blocks carved from large chunks that
// the kernel may back with huge pages, so that filling a market's columns costs a few page
// faults rather than one per 4 KiB. A chunk goes back to the system when its last block is let go.
#pragma once
#include <cstddef>
#include <memory>
#include <span>

namespace quorvane::platform {

struct ColumnBlock {
  std::span<double> values;      // uninitialised
  std::shared_ptr<void> keeper;  // keeps values alive
};

// count doubles; thread-safe. Throws std::bad_alloc when the memory cannot be had.
ColumnBlock allocate_column_block(std::size_t count);

}  // namespace quorvane::platform
