// Everything the listing, the health document and the overview need about the stored stocks:
// per-stock aggregates over all adjustments, each graded against the market calendar (the
// distinct dates of every row), and the totals. Read from the stock summary; a summary whose
// dates are not all YYYY-MM-DD is passed over for one pass over daily_bars.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "quant/db/connection.h"
#include "quant/warehouse/bar_quality.h"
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
  std::string start_date;  // smallest date
  std::string end_date;    // largest date
  Coverage coverage;       // against the market calendar
};

struct WarehouseScan {
  std::vector<StockScan> stocks;  // most recently updated first, then by code
  BarTotals totals;
  std::string latest_import;  // "" when empty
};

// At most max_stocks stocks are kept (the first in the order above); the totals and the
// calendar cover every stock.
WarehouseScan scan_warehouse(const db::Connection& connection,
                             std::size_t max_stocks = static_cast<std::size_t>(-1));

// The same read from every daily_bars row, whatever form the dates have.
WarehouseScan scan_daily_bars(const db::Connection& connection,
                              std::size_t max_stocks = static_cast<std::size_t>(-1));

// The codes of scan_warehouse's order, at most limit of them.
std::vector<std::string> recently_updated_codes(const db::Connection& connection,
                                                std::size_t limit);

}  // namespace quorvane::quant::warehouse
