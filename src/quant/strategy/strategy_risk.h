// The risk block every strategy document carries: position sizing, stops and trading costs.
#pragma once
#include "common/json.h"

namespace quorvane::quant::strategy {

// The seven risk keys, in order, each read tolerantly, defaulted and clamped into its range.
// Never fails: a value that is not an object counts as empty.
Json normalize_strategy_risk(const Json& value);

}  // namespace quorvane::quant::strategy
