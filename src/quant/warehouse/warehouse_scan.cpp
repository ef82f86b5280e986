#include "quant/warehouse/warehouse_scan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kScanBars =
    "SELECT code, date, name, source, adjustment, imported_at, open, high, low, close, volume, "
    "amount FROM daily_bars";

enum Column { kCode, kDate, kName, kSource, kAdjustment, kImportedAt, kOpen, kHigh, kLow, kClose,
              kVolume, kAmount };

void keep_largest(std::string& kept, std::string_view candidate) {
  if (candidate > kept) {
    kept.assign(candidate);
  }
}

void add_row(StockScan& stock, const db::Statement& row, bool& dates_unsorted) {
  ++stock.rows;
  const std::string_view date = row.text_view(kDate);
  if (stock.dates.empty() || stock.dates.back() < date) {
    stock.dates.emplace_back(date);
  } else if (stock.dates.back() != date) {
    stock.dates.emplace_back(date);
    dates_unsorted = true;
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

void finish_dates(StockScan& stock) {
  std::sort(stock.dates.begin(), stock.dates.end());
  stock.dates.erase(std::unique(stock.dates.begin(), stock.dates.end()), stock.dates.end());
}

bool newest_first(const StockScan& a, const StockScan& b) {
  return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.code < b.code;
}

}  // namespace

WarehouseScan scan_warehouse(const db::Connection& connection) {
  WarehouseScan scan;
  std::unordered_map<std::string, std::size_t> index_of;
  std::vector<bool> unsorted;
  db::Statement select = connection.prepare(kScanBars);
  std::size_t current = 0;
  while (select.step()) {
    const std::string_view code = select.text_view(kCode);
    if (scan.stocks.empty() || scan.stocks[current].code != code) {
      const auto [it, added] = index_of.try_emplace(std::string(code), scan.stocks.size());
      if (added) {
        scan.stocks.emplace_back().code = code;
        unsorted.push_back(false);
      }
      current = it->second;
    }
    bool dates_unsorted = false;
    add_row(scan.stocks[current], select, dates_unsorted);
    if (dates_unsorted) {
      unsorted[current] = true;
    }
  }
  for (std::size_t i = 0; i < scan.stocks.size(); ++i) {
    StockScan& stock = scan.stocks[i];
    if (unsorted[i]) {
      finish_dates(stock);
    }
    if (stock.name.empty()) {
      stock.name = stock.code;
    }
    merge_sorted_dates(scan.calendar, stock.dates);
    scan.totals.rows += stock.rows;
    keep_largest(scan.latest_import, stock.updated_at);
  }
  scan.totals.stocks = static_cast<long long>(scan.stocks.size());
  if (!scan.calendar.empty()) {
    scan.totals.start_date = scan.calendar.front();
    scan.totals.end_date = scan.calendar.back();
  }
  std::sort(scan.stocks.begin(), scan.stocks.end(), newest_first);
  return scan;
}

}  // namespace quorvane::quant::warehouse
