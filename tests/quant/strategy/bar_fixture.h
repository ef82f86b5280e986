// Stored bar rows built from closes and volumes, for preparing and evaluating.
#pragma once
#include <string>
#include <vector>

#include "quant/strategy/prepared_bars.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::strategy::testing {

inline std::vector<warehouse::StoredBar> stored_bars(const std::vector<double>& closes,
                                                     const std::vector<double>& volumes = {}) {
  std::vector<warehouse::StoredBar> rows;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    warehouse::StoredBar bar;
    bar.code = "600000";
    bar.name = "浦发银行";
    bar.date = warehouse::date_text(*warehouse::day_number("2024-01-10") +
                                    static_cast<std::int32_t>(i));
    bar.open = bar.high = bar.low = bar.close = closes[i];
    bar.volume = i < volumes.size() ? volumes[i] : 1000.0;
    bar.amount = bar.volume * closes[i];
    bar.source = "test";
    bar.adjustment = "qfq";
    bar.imported_at = "2024-02-01T00:00:00";
    rows.push_back(bar);
  }
  return rows;
}

inline PreparedBars prepared(const std::vector<double>& closes,
                             const std::vector<double>& volumes = {}) {
  return prepare_bars(stored_bars(closes, volumes));
}

}  // namespace quorvane::quant::strategy::testing
