// The dashboard state document: every page's working state reduced to known keys, cleaned texts,
// valid records and capped lists.
#pragma once
#include <string>

#include "common/json.h"

namespace quorvane::stores {

// Known keys only, in document order. A non-object gives the empty state (volumePriceSettings {}).
Json normalize_dashboard_state(const Json& data);

// The normalisation of {}: empty lists and maps, volumePriceSettings with its defaults.
Json default_dashboard_state();

// "watchList=N, stockWatchList=N, stockSignalHistory=N, snapshots=N, pool=N, plans=N".
std::string dashboard_state_counts(const Json& state);

}  // namespace quorvane::stores
