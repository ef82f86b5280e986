// The market snapshot document, its alerts and history entries, the day key and the guard that
// keeps a past day's file from being overwritten by a later run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/time.h"

namespace quorvane::stores {

inline constexpr std::uintmax_t kMaxMarketSnapshotBytes = 5242880;
inline constexpr std::size_t kMaxMarketSnapshotHistory = 96;
inline constexpr std::size_t kSnapshotAlertsCap = 20;
inline constexpr std::size_t kHistoryAlertsCap = 5;

// The first 8 digits of the value's text; with fewer, the local date of now as YYYYMMDD.
std::string snapshot_date_key(const Json& value, SystemTime now);

// The keys every snapshot document starts with: schemaVersion, savedAt (now when missing) and
// tradeDate (from tradeDate, else date).
Json snapshot_head(const Json& data, SystemTime now);

Json normalize_market_alerts(const Json& value, std::size_t limit);

// savedAt defaults to now; tradeDate is the date key of "tradeDate", else of "date".
Json normalize_market_snapshot(const Json& data, SystemTime now);

// now with minutes rounded down to a multiple of 5, as YYYY-MM-DDTHH:MM.
std::string history_bucket(SystemTime now);

// The compact history entry of a normalised snapshot, in the bucket of now.
Json compact_market_snapshot_history(const Json& snapshot, SystemTime now);

// True when existing already holds a latest snapshot and the new snapshot claims a day before
// today (today_key, else the date of now) while it was saved after that day.
bool should_skip_stale_market_snapshot(const Json& existing, const Json& snapshot,
                                       const std::optional<std::string>& today_key, SystemTime now);

}  // namespace quorvane::stores
