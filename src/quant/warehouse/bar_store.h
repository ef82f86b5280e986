// Reading and writing the daily_bars table.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::warehouse {

inline constexpr const char* kEmptyDatasetVersion = "local-sqlite-empty";

// Writes the bars of one import unit, insert-or-replace under (code, date, adjustment).
// Use inside a transaction. When the unit brings many rows against those stored, the date
// index is dropped first and built again by finish(): one sort is far cheaper than putting each
// row at a random place of the index. Should the unit fail, its rollback restores the index.
class BarWriter {
 public:
  BarWriter(const db::Connection& connection, std::size_t incoming_rows, std::string_view source,
            std::string_view adjustment, std::string_view imported_at);
  void insert(std::string_view code, std::string_view name, const std::vector<DailyBar>& bars);
  // Builds the date index again when it was dropped. Call before the commit.
  void finish();

 private:
  const db::Connection& connection_;
  db::Statement insert_;
  bool index_dropped_ = false;
};

// Tells whether a unit replaces stored rows: each code is looked up once, before the unit first
// writes it, so the unit's own rows never count.
class StoredRowsCheck {
 public:
  StoredRowsCheck(const db::Connection& connection, std::string_view adjustment);
  void before_writing(const std::string& code);
  bool found() const { return found_; }

 private:
  db::Statement exists_;
  std::set<std::string> seen_;
  bool found_ = false;
};

// A stock's stored rows in ascending date order, bounded inclusively by the non-empty dates.
// Throws Error for a bad code or bound. adjustment is looked up as given (lookup_adjustment).
std::vector<StoredBar> load_bars(const db::Connection& connection, const Json& code,
                                 std::string_view start_date = "",
                                 std::string_view end_date = "",
                                 const Json& adjustment = kDefaultAdjustment);

// Distinct dates under the (cleaned) adjustment over all stocks, ascending, by a scan of
// daily_bars. trading_calendar (bar_column_store.h) answers the same from the column store.
std::vector<std::string> database_trading_calendar(const db::Connection& connection,
                                                   const Json& adjustment = kDefaultAdjustment);

struct BarTotals {
  long long rows = 0;
  long long stocks = 0;     // distinct codes
  std::string start_date;   // "" when empty
  std::string end_date;     // "" when empty
};

// Counts over every stored row, all stocks and adjustments (read from the stock summary).
BarTotals read_bar_totals(const db::Connection& connection);
// Every stored stock's code (bars under any adjustment), ascending.
std::vector<std::string> stored_stock_codes(const db::Connection& connection);
// The newest dataset id, or "local-sqlite-empty".
std::string latest_dataset_version(const db::Connection& connection);

}  // namespace quorvane::quant::warehouse
