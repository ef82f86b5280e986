// The folder of daily market snapshot files: save with history and stale-day guard, list, load,
// limit-up history of one stock, delete.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/time.h"

namespace quorvane::stores {

inline constexpr std::size_t kSnapshotListCap = 260;
inline constexpr std::size_t kStockHistoryCap = 260;

struct SnapshotSave {
  bool skipped = false;        // the stale-day guard kept the existing file
  std::filesystem::path path;  // the day's file
  std::string date_key;
  std::size_t history = 0;     // entries of the file after the save (or of the kept file)
  Json snapshot;               // the normalised snapshot
};

// A text argument over the cap fails with "market snapshot is too large"; the empty text is {}.
SnapshotSave save_market_snapshot(const std::filesystem::path& folder, const Json& argument,
                                  SystemTime now);

// {"ok", "dir", "totalSize", "snapshots"}: up to 260 summaries, newest day first.
Json list_market_snapshots(const std::filesystem::path& folder);

// The day's whole file; "snapshot not found: NAME" / "snapshot file is too large".
struct SnapshotLoad {
  std::filesystem::path path;
  Json data;
};
SnapshotLoad load_market_snapshot(const std::filesystem::path& folder, const Json& date_key,
                                  SystemTime now);

// {"ok", "code", "records"}: the stock's limit-up records, newest day first ("invalid stock code").
Json find_stock_history(const std::filesystem::path& folder, const Json& code);

// Removes the day's file when present. The argument must hold a whole date (8 digits), so a
// malformed argument never falls back to today's file: "invalid snapshot date".
struct SnapshotDelete {
  std::filesystem::path path;
  std::string date_key;
};
SnapshotDelete delete_market_snapshot(const std::filesystem::path& folder, const Json& date_value);

}  // namespace quorvane::stores
