// The versioned strategy catalogue (tables strategies and strategy_versions). Saving adds a
// numbered version and makes it current; deleting is soft; version rows are never removed.
// Every function works on the caller's connection; each change is one unit of work, and a failure
// leaves the catalogue unchanged. Reads join the caller's read snapshot when there is one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/statement.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/script_engine.h"
#include "quant/strategy/strategy_record.h"

namespace quorvane::quant::strategy {

inline constexpr const char* kDefaultStrategyName = "自定义策略";

// Saves payload {name?, id?, dsl?} (the payload itself is the document when dsl is empty) as a
// new strategy, or as the next version of the active strategy id. Returns the saved record's
// document.
// Script documents are checked by `scripts` (none: script strategies are not supported).
Json save_strategy(const db::Connection& connection, const Json& payload,
                   const ScriptEngine* scripts = nullptr, const PluginRunner* plugins = nullptr);

// The records' documents of the active strategies, most recently updated first.
Json list_strategies(const db::Connection& connection);

// The active strategy's record; throws Error(kNotFound, "strategy not found").
StrategyRecord strategy_detail(const db::Connection& connection, std::string_view strategy_id);

// Soft-deletes the active strategy and its versions; at least one must stay active. Returns the
// trimmed id.
std::string delete_strategy(const db::Connection& connection, std::string_view strategy_id);

// Inserts a new strategy at version 1 inside the caller's unit of work. The document is
// normalised first. Returns {id, versionId, version, name, dsl}.
// Script documents are checked by `scripts` and `plugins` (none: not supported).
Json insert_strategy(const db::Connection& connection, std::string_view name, const Json& document,
                     const ScriptEngine* scripts = nullptr, const PluginRunner* plugins = nullptr);

// Inside the caller's unit of work: stores `normalized` as version `version` of the strategy,
// makes it the current and only active version and sets updated_at.
void add_strategy_version(const db::Connection& connection, std::string_view strategy_id,
                          std::int64_t version, std::string_view name, const Json& normalized,
                          std::string_view now);

}  // namespace quorvane::quant::strategy
