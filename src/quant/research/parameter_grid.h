// Parameter grids of the optimisation: cleaning a submitted grid, the default grids, and the
// bounded walk through their combinations.
#pragma once
#include <vector>

#include "common/json.h"

namespace quorvane::quant::research {

inline constexpr std::size_t kMaxGridValuesPerPath = 12;
inline constexpr std::size_t kMaxGridTextChars = 80;
inline constexpr int kGridNumberDecimals = 6;

// The grid used when the options carry no `grid` object.
Json default_parameter_grid(bool plugin_strategy);

// Cleans `grid` (an object of path -> value or list of values). Keys keep their order.
Json clean_parameter_grid(const Json& grid);

// The grid of a run: the requested grid object cleaned, else (null) the default grid cleaned.
Json parameter_grid(bool plugin_strategy, const Json& requested);

// Combinations (path -> value objects), first path varying slowest, at most `max_trials` of them.
// A grid without values gives the single empty combination.
std::vector<Json> parameter_combinations(const Json& grid, std::size_t max_trials);

}  // namespace quorvane::quant::research
