#include "quant/warehouse/stock_summary.h"

#include <algorithm>
#include <cstdint>

#include "quant/db/bar_change_log.h"
#include "quant/db/stock_summary_table.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kInsertSummary =
    "INSERT INTO stock_summary (code, name, row_count, updated_at, source, adjustment, "
    "bad_ohlc_rows, negative_volume_rows, zero_volume_rows, first_date, last_date, dates) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// The row flags of the stored summary (no tolerance, unlike the import's own checks).
bool bad_ohlc(const DailyBar& bar) {
  return std::min({bar.open, bar.high, bar.low, bar.close}) <= 0.0 ||
         bar.high < std::max(bar.open, bar.close) || bar.low > std::min(bar.open, bar.close);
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
  const bool plain_dates = std::all_of(bars.begin(), bars.end(), [](const DailyBar& bar) {
    return bar.date.size() == db::kStockSummaryDateChars;
  });
  if (stored || bars.empty() || !plain_dates) {
    to_recompute_.insert(code);
    return;
  }
  NewStock& stock = new_stocks_.emplace_back();
  stock.code = code;
  stock.name = name.empty() ? code : name;
  stock.rows = static_cast<long long>(bars.size());
  stock.first_date = bars.front().date;
  stock.last_date = bars.back().date;
  stock.dates.reserve(bars.size() * bars.front().date.size());
  for (const DailyBar& bar : bars) {
    stock.bad_ohlc += bad_ohlc(bar) ? 1 : 0;
    stock.negative_volume += (bar.volume < 0.0 || bar.amount < 0.0) ? 1 : 0;
    stock.zero_volume += bar.volume == 0.0 ? 1 : 0;
    stock.dates += bar.date;
  }
}

void StockSummaryKeeper::finish() {
  db::Statement insert = connection_.prepare(kInsertSummary);
  for (const NewStock& stock : new_stocks_) {
    insert.bind_all(stock.code, stock.name, static_cast<std::int64_t>(stock.rows), imported_at_,
                    source_, adjustment_, static_cast<std::int64_t>(stock.bad_ohlc),
                    static_cast<std::int64_t>(stock.negative_volume),
                    static_cast<std::int64_t>(stock.zero_volume), stock.first_date,
                    stock.last_date, stock.dates);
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
