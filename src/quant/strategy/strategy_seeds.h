// Start-up seeding of the strategy catalogue.
#pragma once
#include <functional>
#include <span>

#include "quant/db/connection.h"

namespace quorvane::quant::strategy {

// One seeding step after the rule-mode seeds, run inside the seeding unit of work (the layers
// that bring plugin strategies hand theirs in).
using SeedStep = std::function<void(const db::Connection& connection)>;

// One unit of work: when the strategies table has no rows at all, inserts the two rule-mode
// seeds; then runs `later_steps` in order. A seed that fails normalisation throws.
void ensure_default_strategies(const db::Connection& connection,
                               std::span<const SeedStep> later_steps = {});

}  // namespace quorvane::quant::strategy
