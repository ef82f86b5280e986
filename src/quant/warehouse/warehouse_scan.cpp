#include "quant/warehouse/warehouse_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "quant/db/stock_summary_table.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kReadSummary =
    "SELECT code, name, row_count, updated_at, source, adjustment, bad_ohlc_rows, "
    "negative_volume_rows, zero_volume_rows, first_date, last_date, day_bits FROM stock_summary";

enum SummaryColumn { kSumCode, kSumName, kSumRows, kSumUpdatedAt, kSumSource, kSumAdjustment,
                     kSumBadOhlc, kSumNegativeVolume, kSumZeroVolume, kSumFirst, kSumLast,
                     kSumDayBits };

constexpr std::size_t kWordBits = 64;

bool newest_first(const StockScan& a, const StockScan& b) {
  return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.code < b.code;
}

// ---- From the summary ----

// A stock's day set, its bits kept in a pool shared by every stock of the read.
struct StockDays {
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::size_t at = 0;  // of its first bit byte in the pool
  std::size_t bytes = 0;
};

// A set of days as a bit per day from a first day, in 64-bit words.
class DayWords {
 public:
  DayWords(std::int32_t first, std::int32_t last)
      : first_(first), words_(static_cast<std::size_t>(last - first) / kWordBits + 1, 0) {}

  // Adds the days of a stored day set (bit k of byte i: day from + 8 i + k).
  // REQUIRES: the set lies within this one's span.
  void add(const std::uint8_t* bits, std::size_t bytes, std::int32_t from) {
    const auto base = static_cast<std::size_t>(from - first_);
    for (std::size_t i = 0; i < bytes; ++i) {
      if (bits[i] == 0) continue;
      const std::size_t offset = base + i * 8;
      const std::uint64_t value = bits[i];
      words_[offset / kWordBits] |= value << (offset % kWordBits);
      if (offset % kWordBits > kWordBits - 8) {
        const std::uint64_t spilled = value >> (kWordBits - offset % kWordBits);
        if (spilled != 0) words_[offset / kWordBits + 1] |= spilled;
      }
    }
  }

  std::int32_t first() const { return first_; }
  std::uint64_t word(std::size_t index) const { return words_[index]; }
  bool has(std::size_t offset) const {
    return (words_[offset / kWordBits] >> (offset % kWordBits) & 1U) != 0;
  }
  // The offset of the last day before `offset`. REQUIRES: there is one.
  std::size_t previous(std::size_t offset) const {
    std::size_t index = offset / kWordBits;
    std::uint64_t below = words_[index] & ((std::uint64_t{1} << (offset % kWordBits)) - 1);
    while (below == 0) below = words_[--index];
    return index * kWordBits + kWordBits - 1 - static_cast<std::size_t>(std::countl_zero(below));
  }

 private:
  std::int32_t first_;
  std::vector<std::uint64_t> words_;
};

// The statistics trading_calendar_gap_stats gives for a stock's days against the calendar (the
// union of every stock's days, so the stock's own days are calendar days). A gap is a run of
// calendar days the stock lacks: one begins at each such day whose calendar day before is the
// stock's.
CalendarGapStats gap_stats(const StockDays& stock, const std::vector<std::uint8_t>& pool,
                           const DayWords& calendar) {
  DayWords own(calendar.first(), stock.last);
  own.add(&pool[stock.at], stock.bytes, stock.first);
  const auto low = static_cast<std::size_t>(stock.first - calendar.first());
  const auto high = static_cast<std::size_t>(stock.last - calendar.first());
  CalendarGapStats stats;
  long long present = 0;
  for (std::size_t index = low / kWordBits; index <= high / kWordBits; ++index) {
    std::uint64_t range = ~std::uint64_t{0};
    if (index == low / kWordBits) range &= ~std::uint64_t{0} << (low % kWordBits);
    if (index == high / kWordBits) range &= ~std::uint64_t{0} >> (kWordBits - 1 - high % kWordBits);
    const std::uint64_t days = calendar.word(index) & range;
    const std::uint64_t held = own.word(index) & range;
    stats.expected_trading_days += std::popcount(days);
    present += std::popcount(held);
    for (std::uint64_t missing = days & ~held; missing != 0; missing &= missing - 1) {
      const std::size_t offset = index * kWordBits + static_cast<std::size_t>(std::countr_zero(missing));
      stats.calendar_gap_count += own.has(calendar.previous(offset)) ? 1 : 0;
    }
  }
  stats.missing_trading_days = stats.expected_trading_days - present;
  return stats;
}

void read_summary_row(const db::Statement& row, StockScan& stock) {
  stock.code = row.text_view(kSumCode);
  stock.name = row.text_view(kSumName);
  stock.rows = row.integer(kSumRows);
  stock.updated_at = row.text_view(kSumUpdatedAt);
  stock.source = row.text_view(kSumSource);
  stock.adjustment = row.text_view(kSumAdjustment);
  stock.bad_ohlc = row.integer(kSumBadOhlc);
  stock.negative_volume = row.integer(kSumNegativeVolume);
  stock.zero_volume = row.integer(kSumZeroVolume);
  stock.start_date = row.text_view(kSumFirst);
  stock.end_date = row.text_view(kSumLast);
}

// Appends the row's day set to the pool; false when it is missing, damaged, or disagrees with
// the row's first and last date.
bool read_stock_days(const db::Statement& row, const StockScan& stock,
                     std::vector<std::uint8_t>& pool, StockDays& days) {
  if (row.is_null(kSumDayBits)) return false;
  const auto set = db::read_day_bits(row.text_view(kSumDayBits));
  if (!set || day_number(stock.start_date) != set->first_day ||
      day_number(stock.end_date) != set->last_day) {
    return false;
  }
  days = {set->first_day, set->last_day, pool.size(), set->bits.size()};
  pool.insert(pool.end(), set->bits.begin(), set->bits.end());
  return true;
}

void add_to_totals(WarehouseScan& scan, const StockScan& stock) {
  scan.totals.rows += stock.rows;
  if (scan.totals.start_date.empty() || stock.start_date < scan.totals.start_date) {
    scan.totals.start_date = stock.start_date;
  }
  scan.totals.end_date = std::max(scan.totals.end_date, stock.end_date);
  scan.latest_import = std::max(scan.latest_import, stock.updated_at);
}

DayWords market_calendar(const std::vector<StockDays>& stocks,
                         const std::vector<std::uint8_t>& pool) {
  std::int32_t first = stocks.front().first, last = stocks.front().last;
  for (const StockDays& stock : stocks) {
    first = std::min(first, stock.first);
    last = std::max(last, stock.last);
  }
  DayWords calendar(first, last);
  for (const StockDays& stock : stocks) calendar.add(&pool[stock.at], stock.bytes, stock.first);
  return calendar;
}

// Nullopt when a stock's day set cannot be read. The rows are put in order here: sorting them
// in SQL would copy every row, day sets included, through a sorter.
std::optional<WarehouseScan> scan_summary(const db::Connection& connection,
                                          std::size_t max_stocks) {
  WarehouseScan scan;
  std::vector<std::uint8_t> pool;
  std::vector<StockDays> days;  // of each stock, in reading order
  db::Statement select = connection.prepare(kReadSummary);
  while (select.step()) {
    StockScan& stock = scan.stocks.emplace_back();
    read_summary_row(select, stock);
    if (!read_stock_days(select, stock, pool, days.emplace_back())) return std::nullopt;
    add_to_totals(scan, stock);
  }
  scan.totals.stocks = static_cast<long long>(scan.stocks.size());
  if (days.empty()) return scan;
  std::vector<std::size_t> order(scan.stocks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return newest_first(scan.stocks[a], scan.stocks[b]);
  });
  order.resize(std::min(order.size(), max_stocks));
  const DayWords calendar = market_calendar(days, pool);
  std::vector<StockScan> kept;
  kept.reserve(order.size());
  for (const std::size_t i : order) {
    StockScan& stock = kept.emplace_back(std::move(scan.stocks[i]));
    const CalendarGapStats stats = gap_stats(days[i], pool, calendar);
    stock.coverage = calendar_coverage(stock.rows, stock.start_date, stock.end_date, stats);
  }
  scan.stocks = std::move(kept);
  return scan;
}

// ---- From the rows, for dates in another form ----

constexpr const char* kScanBars =
    "SELECT code, date, name, source, adjustment, imported_at, open, high, low, close, volume, "
    "amount FROM daily_bars";

enum Column { kCode, kDate, kName, kSource, kAdjustment, kImportedAt, kOpen, kHigh, kLow, kClose,
              kVolume, kAmount };

struct RowScan {
  StockScan stock;
  std::vector<std::string> dates;  // distinct once finished
  bool unsorted = false;
};

void keep_largest(std::string& kept, std::string_view candidate) {
  if (candidate > kept) {
    kept.assign(candidate);
  }
}

void add_row(RowScan& scan, const db::Statement& row) {
  StockScan& stock = scan.stock;
  ++stock.rows;
  const std::string_view date = row.text_view(kDate);
  if (scan.dates.empty() || scan.dates.back() < date) {
    scan.dates.emplace_back(date);
  } else if (scan.dates.back() != date) {
    scan.dates.emplace_back(date);
    scan.unsorted = true;
  }
  keep_largest(stock.name, row.text_view(kName));
  keep_largest(stock.source, row.text_view(kSource));
  keep_largest(stock.adjustment, row.text_view(kAdjustment));
  keep_largest(stock.updated_at, row.text_view(kImportedAt));
  // Unreadable values (text in a REAL column) read as 0.0 and so make the row bad.
  const double open = row.real(kOpen), high = row.real(kHigh), low = row.real(kLow),
               close = row.real(kClose), volume = row.real(kVolume), amount = row.real(kAmount);
  const bool bad = std::min({open, high, low, close}) <= 0.0 || high < std::max(open, close) ||
                   low > std::min(open, close);
  stock.bad_ohlc += bad ? 1 : 0;
  stock.negative_volume += (volume < 0.0 || amount < 0.0) ? 1 : 0;
  stock.zero_volume += volume == 0.0 ? 1 : 0;
}

std::vector<RowScan> scan_rows(const db::Connection& connection) {
  std::vector<RowScan> stocks;
  std::unordered_map<std::string, std::size_t> index_of;
  db::Statement select = connection.prepare(kScanBars);
  std::size_t current = 0;
  while (select.step()) {
    const std::string_view code = select.text_view(kCode);
    if (stocks.empty() || stocks[current].stock.code != code) {
      const auto [it, added] = index_of.try_emplace(std::string(code), stocks.size());
      if (added) stocks.emplace_back().stock.code = code;
      current = it->second;
    }
    add_row(stocks[current], select);
  }
  for (RowScan& scan : stocks) {
    if (scan.unsorted) {
      std::sort(scan.dates.begin(), scan.dates.end());
      scan.dates.erase(std::unique(scan.dates.begin(), scan.dates.end()), scan.dates.end());
    }
    if (scan.stock.name.empty()) scan.stock.name = scan.stock.code;
    scan.stock.start_date = scan.dates.front();
    scan.stock.end_date = scan.dates.back();
  }
  return stocks;
}

}  // namespace

WarehouseScan scan_daily_bars(const db::Connection& connection, std::size_t max_stocks) {
  std::vector<RowScan> rows = scan_rows(connection);
  std::vector<std::string> calendar;
  WarehouseScan scan;
  for (const RowScan& row : rows) {
    merge_sorted_dates(calendar, row.dates);
    add_to_totals(scan, row.stock);
  }
  scan.totals.stocks = static_cast<long long>(rows.size());
  if (!calendar.empty()) {
    scan.totals.start_date = calendar.front();
    scan.totals.end_date = calendar.back();
  }
  for (RowScan& row : rows) {
    row.stock.coverage = grade_coverage(row.stock.rows, row.dates, &calendar);
    scan.stocks.push_back(std::move(row.stock));
  }
  std::sort(scan.stocks.begin(), scan.stocks.end(), newest_first);
  if (scan.stocks.size() > max_stocks) scan.stocks.resize(max_stocks);
  return scan;
}

WarehouseScan scan_warehouse(const db::Connection& connection, std::size_t max_stocks) {
  if (auto scan = scan_summary(connection, max_stocks)) return std::move(*scan);
  return scan_daily_bars(connection, max_stocks);
}

std::vector<std::string> recently_updated_codes(const db::Connection& connection,
                                                std::size_t limit) {
  db::Statement select = connection.prepare(
      "SELECT code FROM stock_summary ORDER BY updated_at DESC, code ASC LIMIT ?1");
  select.bind(1, static_cast<std::int64_t>(limit));
  std::vector<std::string> codes;
  while (select.step()) codes.push_back(select.text(0));
  return codes;
}

}  // namespace quorvane::quant::warehouse
