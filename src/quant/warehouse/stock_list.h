// The per-stock listing of the warehouse (also the universe of market-wide operations), the
// health summary over it and the one-stock bar view.
#pragma once
#include <string>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"

namespace quorvane::quant::warehouse {

inline constexpr long long kMaxListedStocks = 500;
inline constexpr long long kSparseBelowBars = 120;
inline constexpr std::size_t kMaxTopIssues = 20;

struct WarehouseScan;
struct BarTotals;

// Up to 500 StockSummaryRow objects, most recently updated first (all adjustments together).
Json list_stocks(const db::Connection& connection);
// The same from a scan already taken, at most limit rows.
Json stock_rows(const WarehouseScan& scan, std::size_t limit = kMaxListedStocks);
// Every stored stock's StockSummaryRow, in the same order: {"ok": true, "count", "stocks"}.
Json list_all_stocks(const db::Connection& connection);

// The DataHealthSummary over stock rows.
Json summarize_data_health(const Json& stock_rows);

// The health document over list_stocks: the summary plus the folder paths and counts over all bars.
Json data_health_summary(const db::Connection& connection, const db::QuantPaths& paths);
// The health document from rows and totals already read.
Json health_document(const db::QuantPaths& paths, const Json& stock_rows,
                     const BarTotals& totals, const std::string& latest_import);

}  // namespace quorvane::quant::warehouse
