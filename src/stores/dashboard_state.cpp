/*
 * Rebuilds the dashboard document from a table that pairs each known key with its normaliser.
 * Walking the table, not the input, drops unknown keys and fills in absent ones. A second table
 * selects the lists whose sizes go into the log text. The functions share only these constant
 * tables.
 */
#include "stores/dashboard_state.h"

#include <array>
#include <string_view>

#include "common/json_reading.h"
#include "stores/dashboard_records.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace {

using Normaliser = Json (*)(const Json&);

// A default argument is not part of a function's type, so the two-parameter normaliser does not
// fit the Normaliser pointer; this wrapper fits and applies the default cap.
Json normalize_industry_map(const Json& value) {
  return detail::normalize_dashboard_industry_map(value);
}

// The document's keys in order, each with the normaliser of its raw value and its empty value.
struct StateKey {
  std::string_view key;
  Normaliser normalise;
  // Read only for the empty state, where it chooses {} over [].
  bool is_object;
};
// The size must match the rows: a spare element would hold a null normaliser, which the walk would
// call.
constexpr std::array<StateKey, 12> kStateKeys = {{
    {"watchList", detail::normalize_watch_list, false},
    {"stockWatchList", detail::normalize_stock_watch_list, false},
    {"stockSignalHistory", detail::normalize_signal_history, false},
    {"intradaySnapshots", detail::normalize_intraday_snapshots, false},
    {"volumePricePool", detail::normalize_volume_price_pool, false},
    {"volumePriceAlerts", detail::normalize_volume_price_alerts, false},
    {"volumePriceSettings", detail::normalize_volume_price_settings, true},
    {"volumePriceValidation", detail::normalize_volume_price_validation, false},
    {"stockPools", detail::normalize_stock_pools, false},
    {"tradePlans", detail::normalize_trade_plans, false},
    {"quantRiskIndustryOverrides", normalize_industry_map, true},
    {"quantRiskIndustryAutofill", normalize_industry_map, true},
}};

// Names of the counted lists in the log lines, in order.
struct CountedKey {
  std::string_view label;
  std::string_view key;
};
constexpr std::array<CountedKey, 6> kCountedKeys = {{
    {"watchList", "watchList"},
    {"stockWatchList", "stockWatchList"},
    {"stockSignalHistory", "stockSignalHistory"},
    {"snapshots", "intradaySnapshots"},
    {"pool", "volumePricePool"},
    {"plans", "tradePlans"},
}};

// Runs no normaliser, so volumePriceSettings lacks the defaults that default_dashboard_state()
// gives, such as quietMinutes 30.
Json empty_dashboard_state() {
  Json state = Json::object();
  for (const StateKey& key : kStateKeys) {
    state[std::string(key.key)] = key.is_object ? Json::object() : Json::array();
  }
  return state;
}

}  // namespace

Json normalize_dashboard_state(const Json& data) {
  if (!data.is_object()) return empty_dashboard_state();
  Json state = Json::object();
  for (const StateKey& key : kStateKeys) {
    // A key missing from the input reaches its normaliser as null, which is how the defaults
    // arise.
    state[std::string(key.key)] = key.normalise(member_or_null(data, key.key));
  }
  return state;
}

Json default_dashboard_state() { return normalize_dashboard_state(Json::object()); }

std::string dashboard_state_counts(const Json& state) {
  std::string text;
  for (const CountedKey& counted : kCountedKeys) {
    if (!text.empty()) text += ", ";
    text += std::string(counted.label) + "=" + std::to_string(array_size(member_or_null(state, counted.key)));
  }
  return text;
}

}  // namespace quorvane::stores
