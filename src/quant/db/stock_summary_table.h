// The stock_summary table: per stock (over all adjustments) the aggregates of its daily_bars rows
// that the listing, the totals and the universe read, with the stock's distinct dates as a day
// set, refreshed for the touched stocks inside every unit of work that writes or deletes bars.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quant/db/connection.h"

namespace quorvane::quant::db {

// dates is no longer written (NULL): files from before the day sets held the dates as text there.
inline constexpr const char* kCreateStockSummary =
    "CREATE TABLE IF NOT EXISTS stock_summary ("
    "code TEXT PRIMARY KEY, name TEXT NOT NULL, row_count INTEGER NOT NULL, "
    "updated_at TEXT NOT NULL, source TEXT NOT NULL, adjustment TEXT NOT NULL, "
    "bad_ohlc_rows INTEGER NOT NULL, negative_volume_rows INTEGER NOT NULL, "
    "zero_volume_rows INTEGER NOT NULL, first_date TEXT NOT NULL, last_date TEXT NOT NULL, "
    "dates TEXT, day_bits BLOB)";

// The totals and the order of the latest imports are read from these small indexes instead of
// from every row.
inline constexpr const char* kStockSummaryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_stock_summary_totals "
    "ON stock_summary(row_count, first_date, last_date)",
    "CREATE INDEX IF NOT EXISTS idx_stock_summary_updated ON stock_summary(updated_at DESC, code)",
};

// A day set, as stored in day_bits: the first day number as 4 bytes little-endian, then one bit
// per day from it (bit k of byte i is day first + 8 i + k). The first bit and the last byte are
// never 0. A stock with any date that is not a real YYYY-MM-DD date has NULL instead.
struct DayBits {
  std::int32_t first_day = 0;
  std::int32_t last_day = 0;
  std::span<const std::uint8_t> bits;  // views the stored bytes
};

// REQUIRES: days strictly ascending, not empty, each a day_number.
std::string encode_day_bits(std::span<const std::int32_t> days);
// nullopt unless bytes are a day set of the form above within the days of years 0001..9999.
std::optional<DayBits> read_day_bits(std::string_view bytes);

// Recomputes stock rows from daily_bars; a code without rows loses its row. Use inside the unit
// of work that changed the bars.
class StockSummaryRefresh {
 public:
  explicit StockSummaryRefresh(const Connection& connection);
  void refresh(std::string_view code);

 private:
  Statement upsert_;
  Statement drop_empty_;
  Statement dates_;
  Statement store_days_;
};

// Creates the table when missing, or adds the day sets to a table from before them, and fills it
// from daily_bars, in one unit of work.
void ensure_stock_summary(const Connection& connection);

}  // namespace quorvane::quant::db
