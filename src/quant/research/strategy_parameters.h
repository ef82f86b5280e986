// Applying an optimisation parameter set to a copy of a strategy.
#pragma once
#include "common/json.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/script_engine.h"
#include "quant/strategy/strategy_record.h"

namespace quorvane::quant::research {

inline constexpr const char* kEntryVolumePath = "entry.volume_ratio_20";

// A copy of the strategy record with each path of `combination` applied to its document,
// then validated and normalised again (script code by `scripts` and `plugins`). Throws the
// validation message when the copy is invalid.
strategy::StrategyRecord strategy_with_parameters(const strategy::StrategyRecord& strategy,
                                                  const Json& combination,
                                                  const strategy::ScriptEngine* scripts = nullptr,
                                                  const strategy::PluginRunner* plugins = nullptr);

// Sets the threshold of the first `gt` on volume_ratio_20 directly in the entry group's `all`,
// then `any` list; when there is none, the condition {"gt": ["volume_ratio_20", value]} is added
// to `all`. An any-group without such a condition becomes {"all": [{"any": [...]}, condition]}.
void set_entry_volume_threshold(Json& document, const Json& value);

}  // namespace quorvane::quant::research
