// Report caches: one enveloped document per key for financial reports (stock code), the earnings
// radar (report period) and event calendars (free query key).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/time.h"
#include "stores/store_files.h"

namespace quorvane::stores {

enum class ReportCacheKind { financial_report, earnings_radar, event_calendar };

struct ReportCacheSpec {
  ReportCacheKind kind;
  std::string_view key_field;  // name of the key in the envelope
  std::uintmax_t cap_bytes;
  Layout layout;
  std::string_view too_large_message;
  std::string_view not_object_message;
};

const ReportCacheSpec& report_cache_spec(ReportCacheKind kind);

// Last 6 digits of the value's text; fails with "invalid stock code" unless there are 6.
std::string stock_code_key(const Json& value);
// First 8 digits, a quarter end (MMDD 0331/0630/0930/1231), else "invalid earnings period".
std::string earnings_period_key(const Json& value);
// Letters and digits kept, everything else "_", cut to 48, "_" trimmed; empty gives today.
std::string event_calendar_key(const Json& value, SystemTime now);

std::string report_cache_key(ReportCacheKind kind, const Json& value, SystemTime now);

struct ReportCacheLoad {
  bool found = false;
  std::string key;
  std::filesystem::path path;
  Json data;  // the whole stored envelope
};
ReportCacheLoad load_report_cache(ReportCacheKind kind, const std::filesystem::path& folder,
                                  const Json& key_value, SystemTime now);

struct ReportCacheSave {
  std::string key;
  std::filesystem::path path;
  Json document;  // the page's document as stored under "data"
};
ReportCacheSave save_report_cache(ReportCacheKind kind, const std::filesystem::path& folder,
                                  const Json& key_value, const Json& document_argument,
                                  SystemTime now);

}  // namespace quorvane::stores
