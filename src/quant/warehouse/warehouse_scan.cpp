#include "quant/warehouse/warehouse_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kReadSummary =
    "SELECT code, name, row_count, updated_at, source, adjustment, bad_ohlc_rows, "
    "negative_volume_rows, zero_volume_rows, first_date, last_date, dates FROM stock_summary";

enum SummaryColumn { kSumCode, kSumName, kSumRows, kSumUpdatedAt, kSumSource, kSumAdjustment,
                     kSumBadOhlc, kSumNegativeVolume, kSumZeroVolume, kSumFirst, kSumLast,
                     kSumDates };

constexpr std::size_t kDateChars = 10;  // YYYY-MM-DD

bool newest_first(const StockScan& a, const StockScan& b) {
  return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.code < b.code;
}

// ---- From the summary ----

// Appends the day numbers of concatenated ascending distinct dates; false when any is not a
// real YYYY-MM-DD date or the order is broken.
bool append_days(std::string_view dates, std::vector<std::int32_t>& days) {
  if (dates.empty() || dates.size() % kDateChars != 0) return false;
  std::int32_t previous = INT32_MIN;
  DayNumberReader reader;
  for (std::size_t at = 0; at < dates.size(); at += kDateChars) {
    const auto day = reader.read(dates.substr(at, kDateChars));
    if (!day || *day <= previous) return false;
    days.push_back(previous = *day);
  }
  return true;
}

// The union of every stock's dates as a bit per day, with the count of set bits before each
// word: the place of a calendar day is found in constant time.
class DayCalendar {
 public:
  DayCalendar(const std::vector<std::int32_t>& days) {
    const auto [low, high] = std::minmax_element(days.begin(), days.end());
    first_ = *low;
    bits_.assign(static_cast<std::size_t>(*high - first_) / 64 + 1, 0);
    for (const std::int32_t day : days) {
      const auto offset = static_cast<std::size_t>(day - first_);
      bits_[offset / 64] |= std::uint64_t{1} << (offset % 64);
    }
    ranks_.resize(bits_.size());
    long long seen = 0;
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      ranks_[i] = seen;
      seen += std::popcount(bits_[i]);
    }
  }

  // Calendar days before day. REQUIRES: day within the calendar's span.
  long long rank(std::int32_t day) const {
    const auto offset = static_cast<std::size_t>(day - first_);
    const std::uint64_t below = (std::uint64_t{1} << (offset % 64)) - 1;
    return ranks_[offset / 64] + std::popcount(bits_[offset / 64] & below);
  }

 private:
  std::int32_t first_ = 0;
  std::vector<std::uint64_t> bits_;
  std::vector<long long> ranks_;
};

// The statistics trading_calendar_gap_stats gives, for a stock's days within the calendar.
CalendarGapStats gap_stats(const std::int32_t* days, std::size_t count,
                           const DayCalendar& calendar) {
  CalendarGapStats stats;
  long long place = calendar.rank(days[0]);
  const long long first_place = place;
  for (std::size_t i = 1; i < count; ++i) {
    const long long next = calendar.rank(days[i]);
    stats.calendar_gap_count += next - place > 1 ? 1 : 0;
    place = next;
  }
  stats.expected_trading_days = place - first_place + 1;
  stats.missing_trading_days = stats.expected_trading_days - static_cast<long long>(count);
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

void add_to_totals(WarehouseScan& scan, const StockScan& stock) {
  scan.totals.rows += stock.rows;
  if (scan.totals.start_date.empty() || stock.start_date < scan.totals.start_date) {
    scan.totals.start_date = stock.start_date;
  }
  scan.totals.end_date = std::max(scan.totals.end_date, stock.end_date);
  scan.latest_import = std::max(scan.latest_import, stock.updated_at);
}

// Nullopt when a stock's dates cannot be read as day numbers. The rows are put in order here:
// sorting them in SQL would copy every row, dates included, through a sorter.
std::optional<WarehouseScan> scan_summary(const db::Connection& connection,
                                          std::size_t max_stocks) {
  WarehouseScan scan;
  std::vector<std::int32_t> days;
  std::vector<std::size_t> day_starts;  // of each stock in days, in reading order
  db::Statement select = connection.prepare(kReadSummary);
  while (select.step()) {
    StockScan& stock = scan.stocks.emplace_back();
    read_summary_row(select, stock);
    day_starts.push_back(days.size());
    if (select.is_null(kSumDates) || !append_days(select.text_view(kSumDates), days)) {
      return std::nullopt;
    }
    add_to_totals(scan, stock);
  }
  scan.totals.stocks = static_cast<long long>(scan.stocks.size());
  if (days.empty()) return scan;
  day_starts.push_back(days.size());
  std::vector<std::size_t> order(scan.stocks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return newest_first(scan.stocks[a], scan.stocks[b]);
  });
  order.resize(std::min(order.size(), max_stocks));
  const DayCalendar calendar(days);
  std::vector<StockScan> kept;
  kept.reserve(order.size());
  for (const std::size_t i : order) {
    StockScan& stock = kept.emplace_back(std::move(scan.stocks[i]));
    const CalendarGapStats stats =
        gap_stats(&days[day_starts[i]], day_starts[i + 1] - day_starts[i], calendar);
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
