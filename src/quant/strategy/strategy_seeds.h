// Start-up seeding of the strategy catalogue.
#pragma once
#include <filesystem>
#include <span>

#include "quant/db/connection.h"

namespace quorvane::quant::strategy {

// One seeding step after the rule-mode seeds, run inside the seeding unit of work.
using SeedStep = void (*)(const db::Connection& connection);

// The plugin seed steps, in the order they run (none in this build).
std::span<const SeedStep> plugin_seed_steps();

// One unit of work: when the strategies table has no rows at all, inserts the two rule-mode
// seeds; then runs the plugin seed steps. A seed that fails normalisation throws.
void ensure_default_strategies(const std::filesystem::path& db_path);

}  // namespace quorvane::quant::strategy
