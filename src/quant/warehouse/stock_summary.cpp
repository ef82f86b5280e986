#include "quant/warehouse/stock_summary.h"

#include <algorithm>
#include <cstdint>

#include "quant/db/bar_change_log.h"
#include "quant/db/stock_summary_table.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kInsertSummary =
    "INSERT INTO stock_summary (code, name, row_count, updated_at, source, adjustment, "
    "bad_ohlc_rows, negative_volume_rows, zero_volume_rows, first_date, last_date, dates, "
    "day_bits) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL, ?12)";

// The row flags of the stored summary (no tolerance, unlike the import's own checks).
bool bad_ohlc(const DailyBar& bar) {
  return std::min({bar.open, bar.high, bar.low, bar.close}) <= 0.0 ||
         bar.high < std::max(bar.open, bar.close) || bar.low > std::min(bar.open, bar.close);
}

// The day numbers of the bars' dates; false when one is no real YYYY-MM-DD date.
bool read_days(const std::vector<DailyBar>& bars, std::vector<std::int32_t>& days) {
  DayNumberReader reader;
  days.reserve(bars.size());
  for (const DailyBar& bar : bars) {
    const auto day = reader.read(bar.date);
    if (!day) return false;
    days.push_back(*day);
  }
  return true;
}

}  // namespace

StockSummaryKeeper::StockSummaryKeeper(const db::Connection& connection, std::string_view source,
                                       std::string_view adjustment, std::string_view imported_at)
    : connection_(connection),
      source_(source),
      adjustment_(adjustment),
      imported_at_(imported_at),
      stored_(connection.prepare("SELECT 1 FROM stock_summary WHERE code = ?1")) {}

void StockSummaryKeeper::before_writing(const std::string& code, const std::string& name,
                                        const std::vector<DailyBar>& bars) {
  if (!seen_.insert(code).second) {  // written twice in the unit
    std::erase_if(new_stocks_, [&](const NewStock& stock) { return stock.code == code; });
    to_recompute_.insert(code);
    return;
  }
  stored_.bind(1, code);
  const bool stored = stored_.step();
  stored_.reset();
  std::vector<std::int32_t> days;
  if (stored || bars.empty() || !read_days(bars, days)) {
    to_recompute_.insert(code);
    return;
  }
  NewStock& stock = new_stocks_.emplace_back();
  stock.code = code;
  stock.name = name.empty() ? code : name;
  stock.rows = static_cast<long long>(bars.size());
  stock.first_date = bars.front().date;
  stock.last_date = bars.back().date;
  stock.day_bits = db::encode_day_bits(days);
  for (const DailyBar& bar : bars) {
    stock.bad_ohlc += bad_ohlc(bar) ? 1 : 0;
    stock.negative_volume += (bar.volume < 0.0 || bar.amount < 0.0) ? 1 : 0;
    stock.zero_volume += bar.volume == 0.0 ? 1 : 0;
  }
}

void StockSummaryKeeper::finish() {
  db::Statement insert = connection_.prepare(kInsertSummary);
  for (const NewStock& stock : new_stocks_) {
    insert.bind_all(stock.code, stock.name, static_cast<std::int64_t>(stock.rows), imported_at_,
                    source_, adjustment_, static_cast<std::int64_t>(stock.bad_ohlc),
                    static_cast<std::int64_t>(stock.negative_volume),
                    static_cast<std::int64_t>(stock.zero_volume), stock.first_date,
                    stock.last_date);
    insert.bind_blob(12, stock.day_bits);
    insert.run();
    insert.reset();
  }
  db::StockSummaryRefresh refresh(connection_);
  db::BarChangeLog changes(connection_);
  for (const NewStock& stock : new_stocks_) changes.record(stock.code);
  for (const std::string& code : to_recompute_) {
    refresh.refresh(code);
    changes.record(code);
  }
  new_stocks_.clear();
  to_recompute_.clear();
}

}  // namespace quorvane::quant::warehouse
