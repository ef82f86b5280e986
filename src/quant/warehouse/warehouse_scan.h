// One pass over daily_bars in storage order that yields everything the listing, the health
// document and the overview need: per-stock aggregates over all adjustments, each stock's
// distinct dates, the market calendar and the totals.
#pragma once
#include <string>
#include <vector>

#include "quant/db/connection.h"
#include "quant/warehouse/bar_store.h"

namespace quorvane::quant::warehouse {

struct StockScan {
  std::string code;
  std::string name;  // the largest non-empty name, else the code
  long long rows = 0;
  std::string updated_at;  // largest imported_at
  std::string source;      // largest source
  std::string adjustment;  // largest adjustment
  long long bad_ohlc = 0;         // a price <= 0, or high/low outside the body (no tolerance)
  long long negative_volume = 0;  // volume or amount < 0
  long long zero_volume = 0;
  std::vector<std::string> dates;  // distinct, ascending, not empty
};

struct WarehouseScan {
  std::vector<StockScan> stocks;  // most recently updated first, then by code
  std::vector<std::string> calendar;  // distinct dates of every row, ascending
  BarTotals totals;
  std::string latest_import;  // "" when empty
};

WarehouseScan scan_warehouse(const db::Connection& connection);

}  // namespace quorvane::quant::warehouse
