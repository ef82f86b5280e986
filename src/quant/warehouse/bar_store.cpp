#include "quant/warehouse/bar_store.h"

#include "quant/db/schema.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kInsertBar =
    "INSERT OR REPLACE INTO daily_bars (code, date, name, open, high, low, close, volume, "
    "amount, change_pct, turnover, source, adjustment, imported_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// code and adjustment are not read back: the filter fixes them byte for byte.
constexpr const char* kSelectBars =
    "SELECT date, name, open, high, low, close, volume, amount, change_pct, turnover, "
    "source, imported_at FROM daily_bars WHERE code = ?1 AND adjustment = ?2";
constexpr const char* kCountBars =
    "SELECT COUNT(*) FROM daily_bars WHERE code = ?1 AND adjustment = ?2";

// A unit smaller than this never drops the date index.
constexpr std::size_t kMinRowsForIndexRebuild = 20000;
// Sorting all rows costs about a fifth of inserting as many rows one by one at random places of
// the index, so a rebuild pays off once the unit brings a third of the stored rows or more.
constexpr std::size_t kStoredRowsPerIncomingForRebuild = 3;

bool worth_rebuilding_date_index(const db::Connection& connection, std::size_t incoming_rows) {
  if (incoming_rows < kMinRowsForIndexRebuild) {
    return false;
  }
  db::Statement count = connection.prepare("SELECT COUNT(*) FROM daily_bars");
  count.step();
  const auto stored = static_cast<std::size_t>(count.integer(0));
  return stored <= incoming_rows * kStoredRowsPerIncomingForRebuild;
}

// Fills bar from a kSelectBars row; code and adjustment are left to the caller.
void read_stored_bar(const db::Statement& row, StoredBar& bar) {
  bar.date = row.text_view(0);
  bar.name = row.text_view(1);
  bar.open = row.real(2);
  bar.high = row.real(3);
  bar.low = row.real(4);
  bar.close = row.real(5);
  bar.volume = row.real(6);
  bar.amount = row.real(7);
  bar.change_pct = row.real(8);
  bar.turnover = row.real(9);
  bar.source = row.text_view(10);
  bar.imported_at = row.text_view(11);
}

// Appends the date bounds shared by the count and the select.
void add_date_bounds(std::string& sql, const std::string& start, const std::string& end) {
  if (!start.empty()) sql += " AND date >= ?3";
  if (!end.empty()) sql += " AND date <= ?4";
}

db::Statement prepare_bar_query(const db::Connection& connection, const std::string& sql,
                                const std::string& code, const std::string& adjustment,
                                const std::string& start, const std::string& end) {
  db::Statement statement = connection.prepare(sql);
  statement.bind(1, code).bind(2, adjustment);
  if (!start.empty()) statement.bind(3, start);
  if (!end.empty()) statement.bind(4, end);
  return statement;
}

}  // namespace

BarWriter::BarWriter(const db::Connection& connection, std::size_t incoming_rows,
                     std::string_view source, std::string_view adjustment,
                     std::string_view imported_at)
    : connection_(connection), insert_(connection.prepare(kInsertBar)) {
  insert_.bind_static(12, source).bind_static(13, adjustment).bind_static(14, imported_at);
  if (worth_rebuilding_date_index(connection, incoming_rows)) {
    connection.exec(std::string("DROP INDEX ") + db::kDailyBarDateIndexName);
    index_dropped_ = true;
  }
}

void BarWriter::insert(std::string_view code, std::string_view name,
                       const std::vector<DailyBar>& bars) {
  insert_.bind_static(1, code).bind_static(3, name);
  for (const DailyBar& bar : bars) {
    insert_.bind_static(2, bar.date);
    insert_.bind(4, bar.open).bind(5, bar.high).bind(6, bar.low).bind(7, bar.close);
    insert_.bind(8, bar.volume).bind(9, bar.amount).bind(10, bar.change_pct);
    insert_.bind(11, bar.turnover);
    insert_.run();
    insert_.reset();
  }
}

void BarWriter::finish() {
  if (index_dropped_) {
    connection_.exec(db::kCreateDailyBarDateIndex);
    index_dropped_ = false;
  }
}

StoredRowsCheck::StoredRowsCheck(const db::Connection& connection, std::string_view adjustment)
    : exists_(connection.prepare(
          "SELECT 1 FROM daily_bars WHERE code = ?1 AND adjustment = ?2 LIMIT 1")) {
  exists_.bind(2, adjustment);
}

void StoredRowsCheck::before_writing(const std::string& code) {
  if (found_ || !seen_.insert(code).second) {
    return;
  }
  exists_.bind(1, code);
  found_ = exists_.step();
  exists_.reset();
}

std::vector<StoredBar> load_bars(const db::Connection& connection, const Json& code,
                                 std::string_view start_date, std::string_view end_date,
                                 const Json& adjustment) {
  const std::string clean_code = normalize_code(code);
  const std::string clean_adjustment = lookup_adjustment(adjustment);
  const std::string start = start_date.empty() ? "" : normalize_date(std::string(start_date));
  const std::string end = end_date.empty() ? "" : normalize_date(std::string(end_date));
  std::string count_sql = kCountBars;
  add_date_bounds(count_sql, start, end);
  std::size_t expected = 0;
  {
    db::Statement count =
        prepare_bar_query(connection, count_sql, clean_code, clean_adjustment, start, end);
    count.step();
    expected = static_cast<std::size_t>(count.integer(0));
  }

  std::string sql = kSelectBars;
  add_date_bounds(sql, start, end);
  sql += " ORDER BY date ASC";
  db::Statement select =
      prepare_bar_query(connection, sql, clean_code, clean_adjustment, start, end);
  std::vector<StoredBar> bars;
  bars.reserve(expected);
  while (select.step()) {
    StoredBar& bar = bars.emplace_back();
    bar.code = clean_code;
    bar.adjustment = clean_adjustment;
    read_stored_bar(select, bar);
  }
  return bars;
}

std::vector<std::string> database_trading_calendar(const db::Connection& connection,
                                                   const Json& adjustment) {
  // A table scan: through the date index every row would be looked up for its adjustment.
  db::Statement select = connection.prepare(
      "SELECT DISTINCT date FROM daily_bars NOT INDEXED WHERE adjustment = ?1 ORDER BY date ASC");
  select.bind(1, clean_adjustment(adjustment));
  std::vector<std::string> dates;
  while (select.step()) {
    dates.push_back(select.text(0));
  }
  return dates;
}

BarTotals read_bar_totals(const db::Connection& connection) {
  db::Statement select = connection.prepare(
      "SELECT COALESCE(SUM(row_count), 0), COUNT(*), COALESCE(MIN(first_date), ''), "
      "COALESCE(MAX(last_date), '') FROM stock_summary");
  select.step();
  return {select.integer(0), select.integer(1), select.text(2), select.text(3)};
}

std::string latest_dataset_version(const db::Connection& connection) {
  db::Statement select = connection.prepare(
      "SELECT id FROM datasets ORDER BY created_at DESC, rowid DESC LIMIT 1");
  return select.step() ? select.text(0) : std::string(kEmptyDatasetVersion);
}

std::vector<std::string> stored_stock_codes(const db::Connection& connection) {
  db::Statement codes = connection.prepare("SELECT code FROM stock_summary ORDER BY code");
  std::vector<std::string> found;
  while (codes.step()) found.push_back(codes.text(0));
  return found;
}

}  // namespace quorvane::quant::warehouse
