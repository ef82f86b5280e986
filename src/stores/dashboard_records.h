// Record normalisers of the dashboard state, one per document key. Each takes the raw value of
// its key (any JSON) and answers the cleaned, capped value.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "common/json.h"

namespace quorvane::stores::detail {

inline constexpr std::size_t kWatchListCap = 500;
inline constexpr std::size_t kStockWatchListCap = 300;
inline constexpr std::size_t kSignalHistoryCap = 360;
inline constexpr std::size_t kIntradaySnapshotsCap = 20;
inline constexpr std::size_t kVolumePricePoolCap = 120;
inline constexpr std::size_t kVolumePriceAlertsCap = 180;
inline constexpr std::size_t kValidationReportsCap = 24;
inline constexpr std::size_t kStockPoolsCap = 40;
inline constexpr std::size_t kTradePlansCap = 160;
inline constexpr std::size_t kIndustryMapCap = 500;

// Builds a record per object element of value (non-arrays count as empty); build answers nullopt
// to skip. The scan stops as soon as cap records are held.
template <typename Build>
Json collect_records(const Json& value, std::size_t cap, Build&& build) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (out.size() >= cap) break;
    if (!item.is_object()) continue;
    if (std::optional<Json> record = build(item)) out.push_back(std::move(*record));
  }
  return out;
}

// Trimmed text of "name" (fallback the code) cut to 80, or the code when that is empty.
std::string record_name(const Json& item, const std::string& code);

Json normalize_watch_list(const Json& value);
Json normalize_stock_watch_list(const Json& value);
Json normalize_signal_history(const Json& value);
Json normalize_intraday_snapshots(const Json& value);

Json normalize_volume_price_pool(const Json& value);
Json normalize_volume_price_alerts(const Json& value);
Json normalize_volume_price_settings(const Json& value);
Json normalize_volume_price_validation(const Json& value);

Json normalize_stock_pools(const Json& value);
Json normalize_trade_plans(const Json& value);

// Six-digit code keys to industry texts; a repeated code overwrites in place.
Json normalize_dashboard_industry_map(const Json& value, std::size_t limit = kIndustryMapCap);

}  // namespace quorvane::stores::detail
