// The shipped volume-price plugin strategy: its script (compiled in from the resource file), its
// strategy document, and the seeding steps that store it under its two names and bring copies
// seeded by earlier releases up to the current script.
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/strategy/plugin_runner.h"

namespace quorvane::quant::strategy {

// The script text, from resources/strategy/volume_price_strategy.py.
extern const char* const kVolumePriceStrategyCode;

inline constexpr const char* kVolumePriceStrategyName = "量价启动确定性";
inline constexpr const char* kVolumePriceEnhancedStrategyName = "量价启动确定性增强";
// A stored script holding both texts is a seeded copy that may be upgraded.
inline constexpr const char* kSeedScriptMarker = "量价启动确定性策略";
inline constexpr const char* kSeedScriptCertaintyMarker = "买入确定性";

// Metadata keys of the seeding steps, in the order they run.
inline constexpr const char* kSeedKeyV1 = "seed_professional_volume_price_strategy_v1";
inline constexpr const char* kSeedKeyV2 = "seed_professional_volume_price_strategy_v2";
inline constexpr std::array<const char*, 4> kSeedUpgradeKeys = {
    "seed_professional_volume_price_strategy_v4_breakout_follow_through",
    "seed_professional_volume_price_strategy_v5_quality_gate_position",
    "seed_professional_volume_price_strategy_v6_trend_rider",
    "seed_professional_volume_price_strategy_v7_strength_rank_filter"};

// The submitted seed document: plugin mode, the script, no parameters, the seed risk block.
Json volume_price_strategy_document();

// Unless metadata `key` exists: inserts `name` when no active strategy has it, then records the
// key with the time. Inside the caller's unit of work.
void ensure_seed_strategy(const db::Connection& connection, std::string_view key,
                          std::string_view name, const Json& document,
                          const PluginRunner* plugins);

// Unless metadata `key` exists: for each name, inserts it when missing, or adds a version with
// the document when its current script is an older seeded copy (both marker texts); a script
// of the user's own is left alone. Then records the key. Inside the caller's unit of work.
void ensure_seed_strategy_version(const db::Connection& connection, std::string_view key,
                                  std::span<const char* const> names, const Json& document,
                                  const PluginRunner* plugins);

// Every plugin seeding step in order. REQUIRES: plugins is not null (plugin scripts are checked
// before they are stored).
void ensure_plugin_seed_strategies(const db::Connection& connection, const PluginRunner* plugins);

}  // namespace quorvane::quant::strategy
