// A strategy's current version as the catalogue stores it: the type every run takes.
#pragma once
#include <cstdint>
#include <string>

#include "common/json.h"
#include "quant/db/statement.h"

namespace quorvane::quant::strategy {

struct StrategyRecord {
  std::string id;
  std::string name;
  std::int64_t current_version = 0;
  std::string version_id;  // the id of the current version's row
  std::string created_at;
  std::string updated_at;
  // The version's document: the rule language's source (or a script strategy's settings), kept
  // as JSON until a run compiles it into a plan. {} when the stored text does not parse.
  Json dsl = Json::object();
};

// The record of a row of the catalogue's joined query (columns id, name, current_version,
// version_id, created_at, updated_at, dsl_json).
StrategyRecord strategy_record_of(const db::Statement& row);

// {id, name, currentVersion, versionId, createdAt, updatedAt, dsl}: the record as pages read it.
Json strategy_record_document(const StrategyRecord& record);

// Adds strategyId, strategyVersionId and strategyName to a run's or a signal's document.
void add_strategy_identity(Json& document, const StrategyRecord& record);

}  // namespace quorvane::quant::strategy
