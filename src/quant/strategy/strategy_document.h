// StrategyDocument: the normalised form of a submitted strategy, in rule, inline-script
// ("python") or plugin ("python_plugin") mode. Whatever is stored has passed through here.
#pragma once
#include "common/json.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/script_engine.h"

namespace quorvane::quant::strategy {

inline constexpr int kStrategySchemaVersion = 1;

// The normalised document of a submission (an object, or script text); throws Error with the
// first failure's message. Inline-script code is checked by `scripts`, plugin code by `plugins`;
// without the seam a script submission of its kind fails as not supported.
Json validate_strategy_dsl(const Json& submitted, const ScriptEngine* scripts = nullptr,
                           const PluginRunner* plugins = nullptr);

// Plugin parameters: a copy of an object, the object of a list of key-value pairs, or {} when
// empty; any other value throws Error.
Json normalize_plugin_parameters(const Json& value);

}  // namespace quorvane::quant::strategy
