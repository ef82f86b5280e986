#include "quant/strategy/strategy_seeds.h"

namespace quorvane::quant::strategy {

// Plugin seed strategies are added here, each as a step in its running order.
std::span<const SeedStep> plugin_seed_steps() { return {}; }

}  // namespace quorvane::quant::strategy
