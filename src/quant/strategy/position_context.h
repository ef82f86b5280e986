// The position a strategy is evaluated with, filled by the caller for every evaluation.
#pragma once

namespace quorvane::quant::strategy {

struct PositionContext {
  long long position_qty = 0;        // shares held; 0 when flat
  double entry_price = 0.0;          // 0.0 when flat
  double highest_since_entry = 0.0;  // highest price since entry; 0.0 when flat
};

}  // namespace quorvane::quant::strategy
