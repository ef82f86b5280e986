#include "quant/db/stock_summary_table.h"

#include <string>
#include <vector>

#include "quant/db/transaction.h"

namespace quorvane::quant::db {
namespace {

// Prices and volumes are read as numbers the way a REAL column read gives them (unreadable
// text as 0.0). A row is bad when a price is <= 0 or high/low lie outside the body. The name is
// the largest non-empty one, else the code. dates holds the distinct dates in ascending order,
// concatenated, when every date is ten characters long; readers check each one.
constexpr const char* kUpsertSummary =
    "INSERT OR REPLACE INTO stock_summary (code, name, row_count, updated_at, source, adjustment, "
    "bad_ohlc_rows, negative_volume_rows, zero_volume_rows, first_date, last_date, dates) "
    "SELECT code, CASE WHEN MAX(name) = '' THEN code ELSE MAX(name) END, COUNT(*), "
    "MAX(imported_at), MAX(source), MAX(adjustment), "
    "SUM(min(o, h, l, c) <= 0 OR h < max(o, c) OR l > min(o, c)), "
    "SUM(v < 0 OR a < 0), SUM(v = 0), MIN(date), MAX(date), "
    "CASE WHEN MIN(length(date)) = 10 AND MAX(length(date)) = 10 THEN "
    "(SELECT group_concat(date, '') FROM "
    "(SELECT DISTINCT date FROM daily_bars WHERE code = ?1 ORDER BY date)) END "
    "FROM (SELECT code, name, imported_at, source, adjustment, date, "
    "CAST(open AS REAL) AS o, CAST(high AS REAL) AS h, CAST(low AS REAL) AS l, "
    "CAST(close AS REAL) AS c, CAST(volume AS REAL) AS v, CAST(amount AS REAL) AS a "
    "FROM daily_bars WHERE code = ?1) GROUP BY code";
constexpr const char* kDropEmptySummary =
    "DELETE FROM stock_summary WHERE code = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM daily_bars WHERE code = ?1)";

bool table_exists(const Connection& connection, std::string_view table) {
  Statement select =
      connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  select.bind(1, table);
  return select.step();
}

}  // namespace

StockSummaryRefresh::StockSummaryRefresh(const Connection& connection)
    : upsert_(connection.prepare(kUpsertSummary)), drop_empty_(connection.prepare(kDropEmptySummary)) {}

void StockSummaryRefresh::refresh(std::string_view code) {
  upsert_.bind(1, code).run();
  upsert_.reset();
  drop_empty_.bind(1, code).run();
  drop_empty_.reset();
}

void ensure_stock_summary(const Connection& connection) {
  if (table_exists(connection, "stock_summary")) return;
  Transaction unit(connection);
  if (table_exists(connection, "stock_summary")) return;  // another process was first
  connection.exec(kCreateStockSummary);
  std::vector<std::string> codes;
  Statement select = connection.prepare("SELECT DISTINCT code FROM daily_bars");
  while (select.step()) codes.push_back(select.text(0));
  StockSummaryRefresh summary(connection);
  for (const std::string& code : codes) summary.refresh(code);
  unit.commit();
}

}  // namespace quorvane::quant::db
