// ETF data: the latest quote board (one cache file) and one snapshot file per trading day.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "common/json.h"
#include "common/time.h"

namespace quorvane::stores {

inline constexpr std::uintmax_t kMaxEtfCacheBytes = 8388608;
inline constexpr std::uintmax_t kMaxEtfSnapshotBytes = 8388608;
inline constexpr std::size_t kEtfRowsCap = 2200;
inline constexpr std::size_t kEtfWatchListCap = 300;

Json normalize_etf_snapshot(const Json& data, SystemTime now);

struct EtfCacheLoad {
  bool found = false;
  Json data;  // the stored document unchanged
};
// Missing gives found false; over the cap fails with "ETF cache is too large".
EtfCacheLoad load_etf_cache(const std::filesystem::path& cache_file);

// Answers the normalised document written.
Json save_etf_cache(const std::filesystem::path& cache_file, const Json& argument, SystemTime now);

struct EtfSnapshotSave {
  std::filesystem::path path;
  Json document;
};
// The day's file (tradeDate + ".json") is replaced whole.
EtfSnapshotSave save_etf_snapshot(const std::filesystem::path& folder, const Json& argument,
                                  SystemTime now);

}  // namespace quorvane::stores
