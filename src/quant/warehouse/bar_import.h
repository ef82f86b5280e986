// Single-stock and batch imports and the deletion of one stock's bars. Each takes the copy
// before mutation when it replaces or removes stored rows, runs one unit of work and publishes
// a dataset version on the caller's connection (the copy reads the file through its own, so it
// holds the state last committed). The answers end before their "overview" key, which the
// caller appends.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/run_control.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"
#include "quant/warehouse/batch_items.h"

namespace quorvane::quant::warehouse {

inline constexpr std::size_t kMaxBatchSummaryStocks = 80;
// Page cache of an import's connection: a batch touches every page of the date index.
inline constexpr int kImportPageCacheKib = 256 * 1024;
inline constexpr std::size_t kMaxBatchErrors = 40;
inline constexpr const char* kNoValidBatchMessage = "没有可导入的有效日K数据";

// One stock's entry in a summary's "stocks": code, name, rows, startDate, endDate, invalidRows,
// duplicateRows, then qualityStatus, weekdayGapCount, possibleMissingTradingDays and coveragePct
// from its BarQualityReport, and calendarMode.
Json import_stock_entry(const std::string& code, const std::string& name, long long rows,
                        const std::string& start_date, const std::string& end_date,
                        long long invalid_rows, long long duplicate_rows, const Json& report,
                        const char* calendar_mode);

Json import_daily_bars(const db::Connection& connection, const db::QuantPaths& paths,
                  const Json& code, const Json& name,
                       const Json& rows, const Json& source, const Json& adjustment);

// The batch imports report the stage "stocks" to `control`, one unit per stock written, and
// check it for cancellation before each stock and before the copy and the commit: a cancelled
// import rolls back and throws the "cancelled" Error, leaving no rows and no dataset version.
Json import_many_daily_bars(const db::Connection& connection, const db::QuantPaths& paths,
                  const Json& items, const Json& source,
                            const Json& adjustment, const RunControl& control = no_run_control());
// The same for the JSON text of the item list (starts_json_list), read while writing: a text
// that does not parse fails with the parse error and changes nothing.
Json import_many_daily_bars_text(const db::Connection& connection, const db::QuantPaths& paths,
                  std::string_view list_text,
                                 const Json& source, const Json& adjustment,
                                 const RunControl& control = no_run_control());

// The same for stocks read already, as the items {"code", "name", "bars"} they stand for.
Json import_many_stock_bars(const db::Connection& connection, const db::QuantPaths& paths,
                            const std::vector<StockBars>& stocks, const Json& source,
                            const Json& adjustment, const RunControl& control = no_run_control());

Json delete_stock_bars(const db::Connection& connection, const db::QuantPaths& paths,
                  const Json& code, const Json& adjustment);

}  // namespace quorvane::quant::warehouse
