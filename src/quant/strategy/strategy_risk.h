// The risk block every strategy document carries: position sizing, stops and trading costs.
#pragma once
#include <optional>

#include "common/json.h"

namespace quorvane::quant::strategy {

// The execution rules a block may choose beside the plain next-open fill, and the share of a fill
// bar's volume one order may take under them.
inline constexpr const char* kAShareExecutionRules = "a-share";
inline constexpr const char* kSimpleExecutionRules = "simple";
inline constexpr double kDefaultMaxVolumeShare = 0.25;
inline constexpr double kMinMaxVolumeShare = 0.01;
inline constexpr double kMaxMaxVolumeShare = 1.0;

// What an `executionRules` value asks for: nullopt when missing, null or blank; true for
// "a-share" (trimmed, any case); false for any other value.
std::optional<bool> asks_for_a_share_rules(const Json& value);

// The seven risk keys, in order, each read tolerantly, defaulted and clamped into its range; then
// `executionRules` ("a-share") only when the block asks for those rules and `maxVolumeShare`
// (clamped) only when it is a number, so blocks without them keep their seven keys.
// Never fails: a value that is not an object counts as empty.
Json normalize_strategy_risk(const Json& value);

}  // namespace quorvane::quant::strategy
