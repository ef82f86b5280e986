#include "quant/strategy/strategy_record.h"

#include "common/error.h"

namespace quorvane::quant::strategy {

StrategyRecord strategy_record_of(const db::Statement& row) {
  StrategyRecord record;
  record.id = row.text("id");
  record.name = row.text("name");
  record.current_version = row.integer("current_version");
  record.version_id = row.text("version_id");
  record.created_at = row.text("created_at");
  record.updated_at = row.text("updated_at");
  const std::string dsl_text = row.text("dsl_json");
  if (!dsl_text.empty()) {
    try {
      record.dsl = parse_json(dsl_text);
    } catch (const Error&) {
      record.dsl = Json::object();
    }
  }
  return record;
}

Json strategy_record_document(const StrategyRecord& record) {
  Json document = Json::object();
  document["id"] = record.id;
  document["name"] = record.name;
  document["currentVersion"] = record.current_version;
  document["versionId"] = record.version_id;
  document["createdAt"] = record.created_at;
  document["updatedAt"] = record.updated_at;
  document["dsl"] = record.dsl;
  return document;
}

void add_strategy_identity(Json& document, const StrategyRecord& record) {
  document["strategyId"] = record.id;
  document["strategyVersionId"] = record.version_id;
  document["strategyName"] = record.name;
}

}  // namespace quorvane::quant::strategy
