// The stock_summary table: per stock (over all adjustments) the aggregates of its daily_bars rows
// that the listing, the totals and the universe read, refreshed for the touched stocks inside
// every unit of work that writes or deletes bars.
#pragma once
#include <cstddef>
#include <string_view>

#include "quant/db/connection.h"

namespace quorvane::quant::db {

inline constexpr const char* kCreateStockSummary =
    "CREATE TABLE IF NOT EXISTS stock_summary ("
    "code TEXT PRIMARY KEY, name TEXT NOT NULL, row_count INTEGER NOT NULL, "
    "updated_at TEXT NOT NULL, source TEXT NOT NULL, adjustment TEXT NOT NULL, "
    "bad_ohlc_rows INTEGER NOT NULL, negative_volume_rows INTEGER NOT NULL, "
    "zero_volume_rows INTEGER NOT NULL, first_date TEXT NOT NULL, last_date TEXT NOT NULL, "
    "dates TEXT)";

// A summary row is mostly its dates, a page or more: the totals and the order of the latest
// imports are read from these small indexes instead of from every row.
inline constexpr const char* kStockSummaryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_stock_summary_totals "
    "ON stock_summary(row_count, first_date, last_date)",
    "CREATE INDEX IF NOT EXISTS idx_stock_summary_updated ON stock_summary(updated_at DESC, code)",
};

// dates holds a stock's distinct dates ascending, concatenated, when each is this long
// (YYYY-MM-DD), else NULL.
inline constexpr std::size_t kStockSummaryDateChars = 10;

// Recomputes stock rows from daily_bars; a code without rows loses its row. Use inside the unit
// of work that changed the bars.
class StockSummaryRefresh {
 public:
  explicit StockSummaryRefresh(const Connection& connection);
  void refresh(std::string_view code);

 private:
  Statement upsert_;
  Statement drop_empty_;
};

// Creates the table when missing and fills it from daily_bars, in one unit of work.
void ensure_stock_summary(const Connection& connection);

}  // namespace quorvane::quant::db
