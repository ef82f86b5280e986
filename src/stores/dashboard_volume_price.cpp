// Volume-price pool, alerts, settings and validation reports of the dashboard state.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "stores/dashboard_records.h"
#include "stores/value_rules.h"

namespace quorvane::stores::detail {

namespace {

// Cuts the text before any comparison, so it must stay at or above the longest known id,
// "volume-supported-trend" with 22 characters.
constexpr std::size_t kSignalIdMaxLength = 40;
constexpr std::size_t kLabelMaxLength = 80;
constexpr std::size_t kClassMaxLength = 16;
constexpr std::size_t kEvidenceMaxLength = 180;
constexpr std::size_t kSourceMaxLength = 40;
constexpr std::size_t kIndustryTextMaxLength = 80;
constexpr std::size_t kLeaderTagMaxLength = 40;
constexpr std::size_t kLeaderTagsCap = 6;
constexpr std::size_t kAlertMessageMaxLength = 220;
constexpr long long kMillisecondsPerMinute = 60000;

constexpr long long kQuietMinutesDefault = 30;
constexpr long long kQuietMinutesMin = 5;
constexpr long long kQuietMinutesMax = 240;

constexpr std::size_t kGroupsPerReportCap = 12;
constexpr std::size_t kHorizonsPerReportCap = 4;
constexpr long long kSamplesMax = 9999;
constexpr long long kSampleStocksMax = 500;

constexpr std::array<std::string_view, 6> kKnownSignalIds = {
    "volume-down",          "volume-breakout",       "high-volume-stall", "low-volume-pullback",
    "price-up-volume-down", "volume-supported-trend"};
// Written in this order when settings contain no known id; two of the six known ids are not among
// them.
constexpr std::array<std::string_view, 4> kDefaultSignalIds = {
    "volume-breakout", "low-volume-pullback", "high-volume-stall", "volume-down"};
// The same horizons in two forms: text for the keys of byHorizon, numbers for a report's horizon
// list. Change both together.
constexpr std::array<std::string_view, 4> kHorizonKeys = {"1", "3", "5", "10"};
constexpr std::array<long long, 4> kHorizons = {1, 3, 5, 10};

// Not checked against the known ids: the pool and the alerts accept any non-empty one, while
// settings and validation groups require a known id.
std::string signal_id_of(const Json& item) {
  return trimmed_text(member_or_null(item, "signalId"), "", kSignalIdMaxLength);
}

std::string label_of(const Json& item, const std::string& fallback) {
  return trimmed_text(member_or_null(item, "label"), fallback, kLabelMaxLength);
}

// The leading fields a pool entry and an alert share, in their written order.
Json signal_record(const Json& item, const std::string& code, const std::string& signal_id) {
  return Json{
      {"code", code},
      {"name", record_name(item, code)},
      {"signalId", signal_id},
      {"label", label_of(item, signal_id)},
      {"className", trimmed_text(member_or_null(item, "className"), "flat", kClassMaxLength)},
  };
}

// Keeps up to six non-empty tags in input order. Null and blank elements take no place, and
// repeated tags are kept.
Json leader_tags(const Json& value) {
  Json tags = Json::array();
  if (!value.is_array()) return tags;
  for (const Json& tag : value) {
    if (tags.size() >= kLeaderTagsCap) break;
    // Dropped before the conversion, so that null cannot turn into a tag through its text form.
    if (tag.is_null()) continue;
    std::string text = utf8_cut(strip_unicode_space(text_form(tag)), kLeaderTagMaxLength);
    if (!text.empty()) tags.push_back(text);
  }
  return tags;
}

// Gives the minute that alerts are grouped by when duplicates are removed.
long long alert_minute(long long created_at) {
  if (created_at == 0) return 0;
  long long minute = created_at / kMillisecondsPerMinute;
  // Integer division truncates towards zero, so negative times need the correction: -1 gives
  // quotient 0 and remainder -1, hence minute -1, while -60000 divides evenly and is also -1.
  return (created_at % kMillisecondsPerMinute < 0) ? minute - 1 : minute;  // rounded down
}

// Keeps known ids once each, in input order. When none survives, whether from an empty list,
// unknown ids or a value that is no array, the defaults are used, so an empty selection cannot be
// stored.
Json signal_ids(const Json& value) {
  Json ids = Json::array();
  std::set<std::string> taken;
  if (value.is_array()) {
    for (const Json& item : value) {
      std::string id = utf8_cut(strip_unicode_space(text_form(item)), kSignalIdMaxLength);
      if (is_one_of(id, kKnownSignalIds) && taken.insert(id).second) ids.push_back(id);
    }
  }
  if (ids.empty()) {
    for (std::string_view id : kDefaultSignalIds) ids.push_back(id);
  }
  return ids;
}

// Limits a count to 0 to 9999; by_horizon() also relies on negative counts becoming 0.
long long clamped_samples(const Json& value) { return clamp_whole(whole_of(value), 0, kSamplesMax); }

// Only the sample count is clamped. The other figures keep their sign and size and are rounded,
// winRate to one decimal and the rest to two.
Json horizon_entry(const Json& value) {
  return Json{{"samples", clamped_samples(member_or_null(value, "samples"))},
              {"winRate", round_half_even(finite_number(member_or_null(value, "winRate")), 1)},
              {"avgReturn", round_half_even(finite_number(member_or_null(value, "avgReturn")), 2)},
              {"avgAdverse", round_half_even(finite_number(member_or_null(value, "avgAdverse")), 2)},
              {"avgFavorable", round_half_even(finite_number(member_or_null(value, "avgFavorable")), 2)}};
}

Json by_horizon(const Json& value) {
  Json out = Json::object();
  // Walking the fixed keys rather than the input sets the order 1, 3, 5, 10 and ignores other
  // horizons.
  for (std::string_view key : kHorizonKeys) {
    const Json& entry = member_or_null(value, key);
    // A horizon without samples is left out; a count of -5 clamps to 0 and is dropped as well.
    if (!entry.is_object() || clamped_samples(member_or_null(entry, "samples")) == 0) continue;
    out[std::string(key)] = horizon_entry(entry);
  }
  return out;
}

// Accepts a group only with a known id and at least one surviving horizon. The group's own sample
// count plays no part in this, so it may be 0.
std::optional<Json> validation_group(const Json& group) {
  std::string id = trimmed_text(member_or_null(group, "id"), "", kSignalIdMaxLength);
  if (!is_one_of(id, kKnownSignalIds)) return std::nullopt;
  Json horizons = by_horizon(member_or_null(group, "byHorizon"));
  if (horizons.empty()) return std::nullopt;
  return Json{{"id", id},
              {"label", label_of(group, id)},
              {"tone", trimmed_text(member_or_null(group, "tone"), "neutral", kClassMaxLength)},
              {"samples", clamped_samples(member_or_null(group, "samples"))},
              {"byHorizon", std::move(horizons)}};
}

// Keeps supported horizons in input order without removing repeats: [1, 2, 3, 3] gives [1, 3, 3].
// The cap counts kept values, so unsupported ones take no place.
Json report_horizons(const Json& value) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (out.size() >= kHorizonsPerReportCap) break;
    long long horizon = whole_of(item);
    if (std::find(kHorizons.begin(), kHorizons.end(), horizon) != kHorizons.end()) {
      out.push_back(horizon);
    }
  }
  return out;
}

}  // namespace

Json normalize_volume_price_pool(const Json& value) {
  // Keyed by code and signal together, so a stock can hold several signals but each only once, and
  // the first entry wins.
  std::set<std::pair<std::string, std::string>> seen;
  return collect_records(value, kVolumePricePoolCap, [&](const Json& item) -> std::optional<Json> {
    std::optional<std::string> code = six_digit_code(member_or_null(item, "code"));
    std::string signal_id = signal_id_of(item);
    // The insertion comes last: it dereferences the code, and a rejected item must not claim a
    // key.
    if (!code || signal_id.empty() || !seen.emplace(*code, signal_id).second) return std::nullopt;
    Json entry = signal_record(item, *code, signal_id);
    entry["tone"] = trimmed_text(member_or_null(item, "tone"), "neutral", kClassMaxLength);
    entry["evidence"] = trimmed_text(member_or_null(item, "evidence"), "", kEvidenceMaxLength);
    entry["source"] = trimmed_text(member_or_null(item, "source"), "", kSourceMaxLength);
    entry["industry"] = trimmed_text(member_or_null(item, "industry"), "", kIndustryTextMaxLength);
    entry["leaderTags"] = leader_tags(member_or_null(item, "leaderTags"));
    entry["boardCount"] = whole_of(member_or_null(item, "boardCount"));
    entry["updatedAt"] = whole_of(member_or_null(item, "updatedAt"));
    return entry;
  });
}

Json normalize_volume_price_alerts(const Json& value) {
  // The third part is the minute of creation, so the same signal on the same stock may recur in a
  // later minute.
  std::set<std::tuple<std::string, std::string, long long>> seen;
  return collect_records(value, kVolumePriceAlertsCap, [&](const Json& item) -> std::optional<Json> {
    std::optional<std::string> code = six_digit_code(member_or_null(item, "code"));
    std::string signal_id = signal_id_of(item);
    long long created_at = whole_of(member_or_null(item, "createdAt"));
    if (!code || signal_id.empty()) return std::nullopt;
    // Times 60000 and 119999 both fall in minute 1, so the second alert is dropped; 120000 opens
    // minute 2. The stored createdAt keeps its full value.
    if (!seen.emplace(*code, signal_id, alert_minute(created_at)).second) return std::nullopt;
    Json alert = signal_record(item, *code, signal_id);
    alert["message"] = trimmed_text(member_or_null(item, "message"), "", kAlertMessageMaxLength);
    alert["createdAt"] = created_at;
    alert["seen"] = truthy(member_or_null(item, "seen"));
    return alert;
  });
}

// Produces all four settings even from null. A missing "enabled" means true, while a missing
// "browserNotification" is left to truthy().
Json normalize_volume_price_settings(const Json& value) {
  const Json& settings = value;  // member_or_null() reads a non-object as {}
  // The fallback of 30 is applied before the clamp, which turns 1 into 5 and 1000 into 240.
  long long quiet = whole_of(member_or_null(settings, "quietMinutes"), kQuietMinutesDefault);
  return Json{
      {"enabled", has_field(settings, "enabled") ? truthy(member_or_null(settings, "enabled")) : true},
      {"browserNotification", truthy(member_or_null(settings, "browserNotification"))},
      {"quietMinutes", clamp_whole(quiet, kQuietMinutesMin, kQuietMinutesMax)},
      {"signalIds", signal_ids(member_or_null(settings, "signalIds"))},
  };
}

// Emptiness passes upwards: a horizon without samples is dropped, then a group without horizons,
// then a report without groups. Dropped reports do not count towards the cap.
Json normalize_volume_price_validation(const Json& value) {
  return collect_records(value, kValidationReportsCap, [](const Json& report) -> std::optional<Json> {
    // validation_group() serves as the builder, so its nullopt skips the group. Groups with the
    // same id are not merged or removed.
    Json groups = collect_records(member_or_null(report, "groups"), kGroupsPerReportCap, validation_group);
    if (groups.empty()) return std::nullopt;
    return Json{
        {"createdAt", whole_of(member_or_null(report, "createdAt"))},
        {"sampleStocks", clamp_whole(whole_of(member_or_null(report, "sampleStocks")), 0, kSampleStocksMax)},
        {"horizons", report_horizons(member_or_null(report, "horizons"))},
        {"groups", std::move(groups)},
    };
  });
}

}  // namespace quorvane::stores::detail
