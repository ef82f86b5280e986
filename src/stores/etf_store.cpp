#include "stores/etf_store.h"

#include <set>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "stores/dashboard_records.h"
#include "stores/market_snapshot.h"
#include "stores/store_files.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace {

constexpr std::size_t kEtfCodeDigits = 6;
constexpr std::size_t kEtfNameMaxLength = 40;
constexpr std::size_t kEtfMarketMaxLength = 2;

Json etf_watch_list(const Json& value) {
  std::set<std::string> taken;
  return detail::collect_records(value, kEtfWatchListCap, [&](const Json& item) -> std::optional<Json> {
    std::string code = ascii_digits(text_or(member_or_null(item, "code"), ""));
    if (code.size() != kEtfCodeDigits || !taken.insert(code).second) return std::nullopt;
    return Json{{"code", code},
                {"name", utf8_cut(text_or(member_or_null(item, "name"), ""), kEtfNameMaxLength)},
                {"market", utf8_cut(text_or(member_or_null(item, "market"), ""), kEtfMarketMaxLength)}};
  });
}

}  // namespace

Json normalize_etf_snapshot(const Json& data, SystemTime now) {
  Json snapshot = snapshot_head(data, now);
  snapshot["summary"] = dict_or_empty(member_or_null(data, "summary"));
  snapshot["rows"] = list_slice(member_or_null(data, "rows"), kEtfRowsCap);
  snapshot["watchList"] = etf_watch_list(member_or_null(data, "watchList"));
  snapshot["sourceHealth"] = dict_or_empty(member_or_null(data, "sourceHealth"));
  return snapshot;
}

EtfCacheLoad load_etf_cache(const fs::path& cache_file) {
  std::optional<Json> cache =
      read_capped_json_file(cache_file, kMaxEtfCacheBytes, "ETF cache is too large");
  if (!cache) return {};
  return {true, std::move(*cache)};
}

Json save_etf_cache(const fs::path& cache_file, const Json& argument, SystemTime now) {
  Json document = normalize_etf_snapshot(text_or_parsed(argument, kMaxEtfCacheBytes, "ETF cache is too large"), now);
  std::string content = serialise(document, Layout::compact);
  refuse_oversized(content, kMaxEtfCacheBytes, "ETF cache is too large");  // else unloadable
  save_store_file(cache_file, content);
  return document;
}

EtfSnapshotSave save_etf_snapshot(const fs::path& folder, const Json& argument, SystemTime now) {
  Json document = normalize_etf_snapshot(
      text_or_parsed(argument, kMaxEtfSnapshotBytes, "ETF snapshot is too large"), now);
  fs::path path = folder / (document["tradeDate"].get<std::string>() + ".json");
  save_store_file(path, serialise(document, Layout::compact));
  return {path, std::move(document)};
}

}  // namespace quorvane::stores
