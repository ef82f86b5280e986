#include "stores/market_snapshot.h"

#include <array>
#include <string_view>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "stores/dashboard_records.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace {

constexpr std::size_t kDateKeyLength = 8;
constexpr int kBucketMinutes = 5;
constexpr std::string_view kDefaultAlertLabel = "异动";

// Pass-through parts of a snapshot: key, and how many leading elements an array keeps
// (0 marks an object kept as it is).
struct PassThroughKey {
  std::string_view key;
  std::size_t array_cap;
};
constexpr std::array<PassThroughKey, 7> kPassThroughKeys = {{
    {"summary", 0},
    {"sectors", 120},
    {"concepts", 120},
    {"limitUps", 260},
    {"previousLimitUps", 180},
    {"limitUpMeta", 0},
    {"previousLimitUpMeta", 0},
}};

constexpr std::size_t kSummaryTopCap = 5;
constexpr std::array<std::string_view, 3> kSummaryCounts = {"limitUpTotal", "limitUpFirst",
                                                            "limitUpConsecutive"};

constexpr std::array<std::string_view, 2> kAlertTypes = {"sector", "concept"};

std::string alert_text(const Json& item, const std::string& reason, const std::string& name,
                       const std::string& level) {
  std::string fallback = !reason.empty() ? reason : !name.empty() ? name : level;
  return trimmed_text(member_or_null(item, "text"), fallback, 240);
}

std::optional<Json> market_alert(const Json& item) {
  std::string type = trimmed_text(member_or_null(item, "type"));
  if (!is_one_of(type, kAlertTypes)) type.clear();
  std::string level = trimmed_text(member_or_null(item, "level"), "", 24);
  std::string label =
      trimmed_text(member_or_null(item, "label"), level.empty() ? kDefaultAlertLabel : level, 24);
  std::string name = trimmed_text(member_or_null(item, "name"), "", 80);
  std::string reason = trimmed_text(member_or_null(item, "reason"), "", 240);
  std::string text = alert_text(item, reason, name, level);
  if (text.empty()) return std::nullopt;
  return Json{{"level", level},
              {"label", label},
              {"type", type},
              {"code", trimmed_text(member_or_null(item, "code"), "", 32)},
              {"name", name},
              {"rank", whole_of(member_or_null(item, "rank"))},
              {"rankDelta", whole_of(member_or_null(item, "rankDelta"))},
              {"flow", round_half_even(finite_number(member_or_null(item, "flow")), 2)},
              {"flowDelta", round_half_even(finite_number(member_or_null(item, "flowDelta")), 2)},
              {"change", round_half_even(finite_number(member_or_null(item, "change")), 2)},
              {"reason", reason},
              {"text", text}};
}

int local_minute(SystemTime now) { return std::stoi(format_local(now, "%M")); }

}  // namespace

std::string snapshot_date_key(const Json& value, SystemTime now) {
  std::string digits = ascii_digits(text_or(value, ""));
  if (digits.size() >= kDateKeyLength) return digits.substr(0, kDateKeyLength);
  return format_local(now, "%Y%m%d");
}

Json normalize_market_alerts(const Json& value, std::size_t limit) {
  return detail::collect_records(value, limit, market_alert);
}

Json snapshot_head(const Json& data, SystemTime now) {
  const Json& trade_date = truthy(member_or_null(data, "tradeDate")) ? member_or_null(data, "tradeDate") : member_or_null(data, "date");
  return Json{{"schemaVersion", 1},
              {"savedAt", text_or(member_or_null(data, "savedAt"), local_iso_seconds(now))},
              {"tradeDate", snapshot_date_key(trade_date, now)}};
}

Json normalize_market_snapshot(const Json& data, SystemTime now) {
  Json snapshot = snapshot_head(data, now);
  for (const PassThroughKey& part : kPassThroughKeys) {
    const Json& value = member_or_null(data, part.key);
    snapshot[std::string(part.key)] =
        part.array_cap == 0 ? dict_or_empty(value) : list_slice(value, part.array_cap);
  }
  snapshot["watchList"] = detail::normalize_watch_list(member_or_null(data, "watchList"));
  snapshot["intradaySnapshots"] =
      detail::normalize_intraday_snapshots(member_or_null(data, "intradaySnapshots"));
  snapshot["sourceHealth"] = dict_or_empty(member_or_null(data, "sourceHealth"));
  snapshot["alerts"] = normalize_market_alerts(member_or_null(data, "alerts"), kSnapshotAlertsCap);
  return snapshot;
}

std::string history_bucket(SystemTime now) {
  int minute = local_minute(now) / kBucketMinutes * kBucketMinutes;
  std::string two_digits = (minute < 10 ? "0" : "") + std::to_string(minute);
  return format_local(now, "%Y-%m-%dT%H:") + two_digits;
}

Json compact_market_snapshot_history(const Json& snapshot, SystemTime now) {
  Json summary = dict_or_empty(member_or_null(snapshot, "summary"));
  Json entry = {{"bucket", history_bucket(now)},
                {"savedAt", member_or_null(snapshot, "savedAt")},
                {"tradeDate", member_or_null(snapshot, "tradeDate")},
                {"sectorTop", list_slice(member_or_null(summary, "sectorTop"), kSummaryTopCap)},
                {"conceptTop", list_slice(member_or_null(summary, "conceptTop"), kSummaryTopCap)}};
  for (std::string_view key : kSummaryCounts) {
    entry[std::string(key)] = has_field(summary, key) ? member_or_null(summary, key) : Json(0);
  }
  entry["hotLimitUpBoards"] = list_slice(member_or_null(summary, "hotLimitUpBoards"), kSummaryTopCap);
  entry["alerts"] = normalize_market_alerts(member_or_null(snapshot, "alerts"), kHistoryAlertsCap);
  return entry;
}

bool should_skip_stale_market_snapshot(const Json& existing, const Json& snapshot,
                                       const std::optional<std::string>& today_key, SystemTime now) {
  if (!existing.is_object() || !truthy(member_or_null(existing, "latest"))) return false;
  if (!snapshot.is_object()) return false;
  std::string day = snapshot_date_key(member_or_null(snapshot, "tradeDate"), now);
  std::string today = snapshot_date_key(today_key ? Json(*today_key) : Json(), now);
  std::string saved_day = snapshot_date_key(
      has_field(snapshot, "savedAt") ? member_or_null(snapshot, "savedAt") : Json(local_iso_seconds(now)), now);
  return day < today && saved_day > day;
}

}  // namespace quorvane::stores
