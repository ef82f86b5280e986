/*
 * Keeps one JSON file per key for three kinds of cached document, with a table of per-kind rules
 * deciding the size cap, the layout, the key's name in the envelope and the error texts. Load and
 * save both turn the caller's value into a key first, and that key also names the file, so the two
 * meet at the same path only when the same rule and folder are used. Save wraps the document in an
 * envelope, and load hands that envelope back whole. Nothing is held in memory between calls.
 */
#include "stores/report_cache.h"

#include <unicode/uchar.h>

#include <array>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace fs = std::filesystem;

namespace {

// Rows must stand in the order of ReportCacheKind, because report_cache_spec uses the enum value
// as index: earnings_radar is 1 and so takes the second row. A new kind needs its row here and its
// case in report_cache_key.
constexpr std::array<ReportCacheSpec, 3> kReportCaches = {{
    {ReportCacheKind::financial_report, "code", 786432, Layout::pretty,
     "financial report cache is too large", "financial report cache must be an object"},
    {ReportCacheKind::earnings_radar, "period", 12582912, Layout::pretty,
     "earnings radar cache is too large", "earnings radar cache must be an object"},
    {ReportCacheKind::event_calendar, "cacheKey", 8388608, Layout::compact,
     "event calendar cache is too large", "event calendar cache must be an object"},
}};

constexpr std::size_t kStockCodeDigits = 6;
constexpr std::size_t kPeriodDigits = 8;
constexpr std::size_t kEventKeyMaxLength = 48;
constexpr std::array<std::string_view, 4> kQuarterEnds = {"0331", "0630", "0930", "1231"};

// Goes by Unicode category, so Chinese characters and digits of other scripts count, while
// combining marks, punctuation and blanks do not.
bool is_letter_or_digit(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

fs::path cache_file(const fs::path& folder, const std::string& key) { return folder / (key + ".json"); }

}  // namespace

const ReportCacheSpec& report_cache_spec(ReportCacheKind kind) {
  return kReportCaches[static_cast<std::size_t>(kind)];
}

// Taking the digits from the end lets a prefix pass: "sh600519" gives "600519", and "1600519"
// gives "600519" too.
std::string stock_code_key(const Json& value) {
  std::string digits = ascii_digits(text_or(value, ""));
  if (digits.size() < kStockCodeDigits) throw Error("invalid stock code");
  return digits.substr(digits.size() - kStockCodeDigits);
}

std::string earnings_period_key(const Json& value) {
  std::string digits = ascii_digits(text_or(value, ""));
  if (digits.size() < kPeriodDigits) throw Error("invalid earnings period");
  std::string period = digits.substr(0, kPeriodDigits);
  // For "2024-03-31" the digits are "20240331" and the part from index 4 is "0331", a quarter end.
  // The year itself is not checked.
  if (!is_one_of(std::string_view(period).substr(4), kQuarterEnds)) {
    throw Error("invalid earnings period");
  }
  return period;
}

std::string event_calendar_key(const Json& value, SystemTime now) {
  std::u32string key = to_u32(strip_unicode_space(text_or(value, "")));
  for (char32_t& cp : key) {
    // Replaces one for one without merging runs: "2025-01 / CN" becomes "2025_01___CN". No dot or
    // path separator of the value reaches the file name.
    if (!is_letter_or_digit(cp)) cp = U'_';
  }
  // Counts code points, not bytes, and comes before the trimming, so a key can end up shorter than
  // 48.
  key = key.substr(0, kEventKeyMaxLength);
  std::size_t begin = key.find_first_not_of(U'_');
  if (begin == std::u32string::npos) return format_local(now, "%Y%m%d");
  std::size_t end = key.find_last_not_of(U'_');
  return from_u32(std::u32string_view(key).substr(begin, end - begin + 1));
}

std::string report_cache_key(ReportCacheKind kind, const Json& value, SystemTime now) {
  switch (kind) {
    case ReportCacheKind::financial_report:
      return stock_code_key(value);
    case ReportCacheKind::earnings_radar:
      return earnings_period_key(value);
    case ReportCacheKind::event_calendar:
      return event_calendar_key(value, now);
  }
  throw Error("unknown report cache");
}

ReportCacheLoad load_report_cache(ReportCacheKind kind, const fs::path& folder,
                                  const Json& key_value, SystemTime now) {
  const ReportCacheSpec& spec = report_cache_spec(kind);
  ReportCacheLoad result;
  result.key = report_cache_key(kind, key_value, now);
  result.path = cache_file(folder, result.key);
  std::optional<Json> data =
      read_capped_json_file(result.path, spec.cap_bytes, spec.too_large_message);
  // A missing file is no error: found stays false, with key and path already filled in. An
  // oversized or unparsable file throws instead.
  if (!data) return result;
  result.data = std::move(*data);
  result.found = true;
  return result;
}

ReportCacheSave save_report_cache(ReportCacheKind kind, const fs::path& folder,
                                  const Json& key_value, const Json& document_argument,
                                  SystemTime now) {
  const ReportCacheSpec& spec = report_cache_spec(kind);
  ReportCacheSave result;
  result.key = report_cache_key(kind, key_value, now);
  result.document = text_or_parsed(document_argument, spec.cap_bytes, spec.too_large_message);
  if (!result.document.is_object()) throw Error(std::string(spec.not_object_message));
  Json envelope = {{"schemaVersion", 1},
                   {std::string(spec.key_field), result.key},
                   {"savedAt", local_iso_seconds(now)},
                   {"data", result.document}};
  std::string content = serialise(envelope, spec.layout);
  // The envelope and the indentation add bytes, so a document within the cap can still fail here.
  // The check precedes the lock and the folder, so a refused save leaves the disk untouched.
  refuse_oversized(content, spec.cap_bytes, spec.too_large_message);
  result.path = cache_file(folder, result.key);
  // Locks the folder rather than the file, so saves of different keys in it also wait for each
  // other. The guard must live until the write is done.
  auto guard = lock_store(folder);
  create_folder(folder);
  platform::write_file_atomically(result.path, content);
  return result;
}

}  // namespace quorvane::stores
