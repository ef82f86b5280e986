#include "quant/warehouse/bar_store.h"

#include <set>

#include "common/text.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kInsertBar =
    "INSERT OR REPLACE INTO daily_bars (code, date, name, open, high, low, close, volume, "
    "amount, change_pct, turnover, source, adjustment, imported_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

constexpr const char* kSelectBars =
    "SELECT code, date, name, open, high, low, close, volume, amount, change_pct, turnover, "
    "source, adjustment, imported_at FROM daily_bars WHERE code = ?1 AND adjustment = ?2";

StoredBar stored_bar(const db::Statement& row) {
  StoredBar bar;
  bar.code = row.text(0);
  bar.date = row.text(1);
  bar.name = row.text(2);
  bar.open = row.real(3);
  bar.high = row.real(4);
  bar.low = row.real(5);
  bar.close = row.real(6);
  bar.volume = row.real(7);
  bar.amount = row.real(8);
  bar.change_pct = row.real(9);
  bar.turnover = row.real(10);
  bar.source = row.text(11);
  bar.adjustment = row.text(12);
  bar.imported_at = row.text(13);
  return bar;
}

}  // namespace

void insert_daily_bars(const db::Connection& connection, std::string_view code,
                       std::string_view name, const std::vector<DailyBar>& bars,
                       std::string_view source, std::string_view adjustment,
                       std::string_view imported_at) {
  db::Statement insert = connection.prepare(kInsertBar);
  insert.bind_static(1, code).bind_static(3, name);
  insert.bind_static(12, source).bind_static(13, adjustment).bind_static(14, imported_at);
  for (const DailyBar& bar : bars) {
    insert.bind_static(2, bar.date);
    insert.bind(4, bar.open).bind(5, bar.high).bind(6, bar.low).bind(7, bar.close);
    insert.bind(8, bar.volume).bind(9, bar.amount).bind(10, bar.change_pct);
    insert.bind(11, bar.turnover);
    insert.run();
    insert.reset();
  }
}

long long existing_daily_bar_count(const db::Connection& connection,
                                   const std::vector<Json>& codes, std::string_view adjustment) {
  std::set<std::string> distinct;
  for (const Json& code : codes) {
    if (!py_strip(submitted_text(code)).empty()) {
      distinct.insert(normalize_code(code));
    }
  }
  db::Statement count = connection.prepare(
      "SELECT COUNT(*) FROM daily_bars WHERE code = ?1 AND adjustment = ?2");
  count.bind(2, adjustment);
  long long rows = 0;
  for (const std::string& code : distinct) {
    count.bind(1, code);
    count.step();
    rows += count.integer(0);
    count.reset();
  }
  return rows;
}

std::vector<StoredBar> load_bars(const db::Connection& connection, const Json& code,
                                 std::string_view start_date, std::string_view end_date,
                                 const Json& adjustment) {
  const std::string clean_code = normalize_code(code);
  const std::string clean_adjustment = lookup_adjustment(adjustment);
  const std::string start = start_date.empty() ? "" : normalize_date(std::string(start_date));
  const std::string end = end_date.empty() ? "" : normalize_date(std::string(end_date));
  std::string sql = kSelectBars;
  if (!start.empty()) {
    sql += " AND date >= ?3";
  }
  if (!end.empty()) {
    sql += " AND date <= ?4";
  }
  sql += " ORDER BY date ASC";
  db::Statement select = connection.prepare(sql);
  select.bind(1, clean_code).bind(2, clean_adjustment);
  if (!start.empty()) {
    select.bind(3, start);
  }
  if (!end.empty()) {
    select.bind(4, end);
  }
  std::vector<StoredBar> bars;
  while (select.step()) {
    bars.push_back(stored_bar(select));
  }
  return bars;
}

std::vector<std::string> trading_calendar(const db::Connection& connection,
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
      "SELECT (SELECT COUNT(*) FROM daily_bars), "
      "(SELECT COUNT(*) FROM (SELECT code FROM daily_bars GROUP BY code)), "
      "COALESCE((SELECT MIN(date) FROM daily_bars), ''), "
      "COALESCE((SELECT MAX(date) FROM daily_bars), '')");
  select.step();
  return {select.integer(0), select.integer(1), select.text(2), select.text(3)};
}

std::string latest_import_time(const db::Connection& connection) {
  db::Statement select =
      connection.prepare("SELECT COALESCE(MAX(imported_at), '') FROM daily_bars");
  select.step();
  return select.text(0);
}

std::string latest_dataset_version(const db::Connection& connection) {
  db::Statement select = connection.prepare(
      "SELECT id FROM datasets ORDER BY created_at DESC, rowid DESC LIMIT 1");
  return select.step() ? select.text(0) : std::string(kEmptyDatasetVersion);
}

}  // namespace quorvane::quant::warehouse
