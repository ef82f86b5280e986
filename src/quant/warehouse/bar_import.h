// Single-stock and batch imports and the deletion of one stock's bars. Each takes the copy
// before mutation when it replaces or removes stored rows, runs one unit of work and publishes
// a dataset version. The answers end before their "overview" key, which the caller appends.
#pragma once
#include <string>

#include "common/json.h"
#include "quant/db/paths.h"

namespace quorvane::quant::warehouse {

inline constexpr std::size_t kMaxBatchItems = 200;
inline constexpr std::size_t kMaxBatchSummaryStocks = 80;
inline constexpr std::size_t kMaxBatchErrors = 40;
inline constexpr const char* kNoValidBatchMessage = "没有可导入的有效日K数据";

Json import_daily_bars(const db::QuantPaths& paths, const Json& code, const Json& name,
                       const Json& rows, const Json& source, const Json& adjustment);

Json import_many_daily_bars(const db::QuantPaths& paths, const Json& items, const Json& source,
                            const Json& adjustment);

Json delete_stock_bars(const db::QuantPaths& paths, const Json& code, const Json& adjustment);

}  // namespace quorvane::quant::warehouse
