#include "quant/db/stock_summary_table.h"

#include <bit>
#include <string>
#include <vector>

#include "common/day_numbers.h"
#include "quant/db/transaction.h"

namespace quorvane::quant::db {
namespace {

constexpr std::size_t kDayBitsHeaderBytes = 4;
constexpr std::size_t kDateTextChars = 10;  // YYYY-MM-DD, as dates were kept before the day sets
constexpr int kBitsPerByte = 8;

// Prices and volumes are read as numbers the way a REAL column read gives them (unreadable
// text as 0.0). A row is bad when a price is <= 0 or high/low lie outside the body. The name is
// the largest non-empty one, else the code. The day set is written after, from the dates.
constexpr const char* kUpsertSummary =
    "INSERT OR REPLACE INTO stock_summary (code, name, row_count, updated_at, source, adjustment, "
    "bad_ohlc_rows, negative_volume_rows, zero_volume_rows, first_date, last_date, dates, "
    "day_bits) "
    "SELECT code, CASE WHEN MAX(name) = '' THEN code ELSE MAX(name) END, COUNT(*), "
    "MAX(imported_at), MAX(source), MAX(adjustment), "
    "SUM(min(o, h, l, c) <= 0 OR h < max(o, c) OR l > min(o, c)), "
    "SUM(v < 0 OR a < 0), SUM(v = 0), MIN(date), MAX(date), NULL, NULL "
    "FROM (SELECT code, name, imported_at, source, adjustment, date, "
    "CAST(open AS REAL) AS o, CAST(high AS REAL) AS h, CAST(low AS REAL) AS l, "
    "CAST(close AS REAL) AS c, CAST(volume AS REAL) AS v, CAST(amount AS REAL) AS a "
    "FROM daily_bars WHERE code = ?1) GROUP BY code";
constexpr const char* kDropEmptySummary =
    "DELETE FROM stock_summary WHERE code = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM daily_bars WHERE code = ?1)";
constexpr const char* kStockDates =
    "SELECT DISTINCT date FROM daily_bars WHERE code = ?1 ORDER BY date";
constexpr const char* kStoreDayBits = "UPDATE stock_summary SET day_bits = ?2 WHERE code = ?1";

bool table_exists(const Connection& connection, std::string_view table) {
  Statement select =
      connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  select.bind(1, table);
  return select.step();
}

bool has_day_bits(const Connection& connection) {
  Statement info = connection.prepare("SELECT 1 FROM pragma_table_info('stock_summary') "
                                      "WHERE name = 'day_bits'");
  return info.step();
}

// The day numbers of dates read in ascending text order; false when one is no real date.
bool read_days(Statement& dates, std::vector<std::int32_t>& days) {
  days.clear();
  DayNumberReader reader;
  bool readable = true;
  while (dates.step()) {
    const auto day = reader.read(dates.text_view(0));
    readable = readable && day.has_value();
    if (readable) days.push_back(*day);
  }
  dates.reset();
  return readable;
}

// The day numbers of concatenated ascending distinct YYYY-MM-DD dates; false when one does not
// read or the order is broken.
bool read_date_text(std::string_view dates, std::vector<std::int32_t>& days) {
  days.clear();
  if (dates.empty() || dates.size() % kDateTextChars != 0) return false;
  DayNumberReader reader;
  for (std::size_t at = 0; at < dates.size(); at += kDateTextChars) {
    const auto day = reader.read(dates.substr(at, kDateTextChars));
    if (!day || (!days.empty() && *day <= days.back())) return false;
    days.push_back(*day);
  }
  return true;
}

// A table from before the day sets holds each stock's dates as text: the table is written
// anew (compact, without the texts) with the sets made from that text, far cheaper than reading
// every bar again. Answers the codes whose text does not read: they, and codes with bars but no
// row, need a refresh.
std::vector<std::string> day_bits_from_date_texts(const Connection& connection) {
  connection.exec("ALTER TABLE stock_summary RENAME TO stock_summary_with_date_texts");
  connection.exec(kCreateStockSummary);
  connection.exec("CREATE TEMP TABLE stock_day_bits (code TEXT PRIMARY KEY, day_bits BLOB)");
  std::vector<std::string> to_refresh;
  std::vector<std::int32_t> days;
  Statement select = connection.prepare("SELECT code, dates FROM stock_summary_with_date_texts");
  Statement store = connection.prepare("INSERT INTO temp.stock_day_bits VALUES (?1, ?2)");
  while (select.step()) {
    if (select.is_null(1) || !read_date_text(select.text_view(1), days)) {
      to_refresh.push_back(select.text(0));
      continue;
    }
    store.bind(1, select.text_view(0)).bind_blob(2, encode_day_bits(days)).run();
    store.reset();
  }
  connection.exec(
      "INSERT INTO stock_summary SELECT s.code, name, row_count, updated_at, source, adjustment, "
      "bad_ohlc_rows, negative_volume_rows, zero_volume_rows, first_date, last_date, NULL, "
      "b.day_bits FROM stock_summary_with_date_texts AS s "
      "LEFT JOIN temp.stock_day_bits AS b ON b.code = s.code ORDER BY s.code");
  connection.exec("DROP TABLE stock_summary_with_date_texts");
  connection.exec("DROP TABLE temp.stock_day_bits");
  Statement unlisted = connection.prepare(
      "SELECT DISTINCT code FROM daily_bars WHERE code NOT IN (SELECT code FROM stock_summary)");
  while (unlisted.step()) to_refresh.push_back(unlisted.text(0));
  return to_refresh;
}

}  // namespace

std::string encode_day_bits(std::span<const std::int32_t> days) {
  const std::int32_t first = days.front();
  const auto span = static_cast<std::size_t>(days.back() - first);
  std::string bytes(kDayBitsHeaderBytes + span / kBitsPerByte + 1, '\0');
  const auto first_bits = static_cast<std::uint32_t>(first);
  for (std::size_t i = 0; i < kDayBitsHeaderBytes; ++i) {
    bytes[i] = static_cast<char>((first_bits >> (kBitsPerByte * i)) & 0xffU);
  }
  for (const std::int32_t day : days) {
    const auto offset = static_cast<std::size_t>(day - first);
    auto& byte = reinterpret_cast<unsigned char&>(bytes[kDayBitsHeaderBytes + offset / kBitsPerByte]);
    byte = static_cast<unsigned char>(byte | (1U << (offset % kBitsPerByte)));
  }
  return bytes;
}

std::optional<DayBits> read_day_bits(std::string_view bytes) {
  if (bytes.size() <= kDayBitsHeaderBytes) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint32_t first_bits = 0;
  for (std::size_t i = 0; i < kDayBitsHeaderBytes; ++i) {
    first_bits |= static_cast<std::uint32_t>(data[i]) << (kBitsPerByte * i);
  }
  DayBits set;
  set.first_day = static_cast<std::int32_t>(first_bits);
  set.bits = {data + kDayBitsHeaderBytes, bytes.size() - kDayBitsHeaderBytes};
  if (set.first_day < kFirstDayNumber || (set.bits.front() & 1U) == 0 || set.bits.back() == 0) {
    return std::nullopt;
  }
  const auto top_bit = kBitsPerByte - 1 - std::countl_zero(set.bits.back());
  const std::int64_t last = std::int64_t{set.first_day} +
                            static_cast<std::int64_t>(set.bits.size() - 1) * kBitsPerByte + top_bit;
  if (last > kLastDayNumber) return std::nullopt;
  set.last_day = static_cast<std::int32_t>(last);
  return set;
}

StockSummaryRefresh::StockSummaryRefresh(const Connection& connection)
    : upsert_(connection.prepare(kUpsertSummary)),
      drop_empty_(connection.prepare(kDropEmptySummary)),
      dates_(connection.prepare(kStockDates)),
      store_days_(connection.prepare(kStoreDayBits)) {}

void StockSummaryRefresh::refresh(std::string_view code) {
  upsert_.bind(1, code).run();
  upsert_.reset();
  drop_empty_.bind(1, code).run();
  drop_empty_.reset();
  static thread_local std::vector<std::int32_t> days;
  if (!read_days(dates_.bind(1, code), days) || days.empty()) return;
  store_days_.bind(1, code).bind_blob(2, encode_day_bits(days)).run();
  store_days_.reset();
}

void ensure_stock_summary(const Connection& connection) {
  if (has_day_bits(connection)) return;
  Transaction unit(connection);
  if (has_day_bits(connection)) return;  // another process was first
  std::vector<std::string> codes;
  if (table_exists(connection, "stock_summary")) {
    codes = day_bits_from_date_texts(connection);
  } else {
    connection.exec(kCreateStockSummary);
    Statement select = connection.prepare("SELECT DISTINCT code FROM daily_bars");
    while (select.step()) codes.push_back(select.text(0));
  }
  StockSummaryRefresh summary(connection);
  for (const std::string& code : codes) summary.refresh(code);
  unit.commit();
}

}  // namespace quorvane::quant::db
