#include "quant/strategy/strategy_catalogue.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "common/time.h"
#include "quant/db/transaction.h"
#include "quant/strategy/strategy_document.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::strategy {
namespace {

constexpr const char* kNotFound = "strategy not found";

constexpr const char* kRecordQuery =
    "SELECT s.id AS id, s.name AS name, s.current_version AS current_version, "
    "v.id AS version_id, s.created_at AS created_at, s.updated_at AS updated_at, "
    "v.dsl_json AS dsl_json FROM strategies s JOIN strategy_versions v "
    "ON v.strategy_id = s.id AND v.version = s.current_version WHERE s.active = 1";


std::string trimmed_id(const Json& value) { return strip_unicode_space(text_or(value, "")); }

void insert_version(const db::Connection& connection, std::string_view version_id,
                    std::string_view strategy_id, std::int64_t version, std::string_view name,
                    const Json& document, std::string_view now) {
  connection
      .prepare("INSERT INTO strategy_versions (id, strategy_id, version, name, dsl_json, "
               "created_at, active) VALUES (?, ?, ?, ?, ?, ?, 1)")
      .bind_all(version_id, strategy_id, version, name, dump_json(document), now)
      .run();
}

void insert_strategy_row(const db::Connection& connection, std::string_view strategy_id,
                         std::string_view name, std::string_view now) {
  connection
      .prepare("INSERT INTO strategies (id, name, current_version, created_at, updated_at, active) "
               "VALUES (?, ?, 1, ?, ?, 1)")
      .bind_all(strategy_id, name, now, now)
      .run();
}

void deactivate_versions(const db::Connection& connection, std::string_view strategy_id) {
  connection.prepare("UPDATE strategy_versions SET active = 0 WHERE strategy_id = ?")
      .bind_all(strategy_id)
      .run();
}

// Adds the next version of the active strategy; throws kNotFound when there is none.
void add_version(const db::Connection& connection, std::string_view strategy_id,
                 std::string_view name, const Json& document, std::string_view now) {
  auto current = connection.prepare(
      "SELECT current_version FROM strategies WHERE id = ? AND active = 1");
  current.bind_all(strategy_id);
  if (!current.step()) throw Error(ErrorKind::kNotFound, kNotFound);
  const std::int64_t version = current.integer(0) + 1;
  connection
      .prepare("UPDATE strategies SET name = ?, current_version = ?, updated_at = ? WHERE id = ?")
      .bind_all(name, version, now, strategy_id)
      .run();
  deactivate_versions(connection, strategy_id);
  insert_version(connection, new_id("stgv"), strategy_id, version, name, document, now);
}

std::int64_t active_strategy_count(const db::Connection& connection) {
  auto count = connection.prepare("SELECT COUNT(*) FROM strategies WHERE active = 1");
  count.step();
  return count.integer(0);
}

}  // namespace

Json insert_strategy(const db::Connection& connection, std::string_view name, const Json& document,
                     const ScriptEngine* scripts, const PluginRunner* plugins) {
  Json normalized = validate_strategy_dsl(document, scripts, plugins);
  const std::string strategy_id = new_id("stg");
  const std::string version_id = new_id("stgv");
  const std::string now = now_iso();
  insert_strategy_row(connection, strategy_id, name, now);
  insert_version(connection, version_id, strategy_id, 1, name, normalized, now);
  Json inserted = Json::object();
  inserted["id"] = strategy_id;
  inserted["versionId"] = version_id;
  inserted["version"] = 1;
  inserted["name"] = std::string(name);
  inserted["dsl"] = std::move(normalized);
  return inserted;
}

void add_strategy_version(const db::Connection& connection, std::string_view strategy_id,
                          std::int64_t version, std::string_view name, const Json& normalized,
                          std::string_view now) {
  connection.prepare("UPDATE strategies SET current_version = ?, updated_at = ? WHERE id = ?")
      .bind_all(version, now, strategy_id)
      .run();
  deactivate_versions(connection, strategy_id);
  insert_version(connection, new_id("stgv"), strategy_id, version, name, normalized, now);
}

Json save_strategy(const db::Connection& connection, const Json& payload,
                   const ScriptEngine* scripts, const PluginRunner* plugins) {
  if (!payload.is_object()) throw Error("strategy payload must be an object");
  const std::string name = warehouse::clean_name(member_or_null(payload, "name"), kDefaultStrategyName);
  const Json& dsl = member_or_null(payload, "dsl");
  const Json document = validate_strategy_dsl(truthy(dsl) ? dsl : payload, scripts, plugins);
  std::string strategy_id = trimmed_id(member_or_null(payload, "id"));
  const std::string now = now_iso();

  {
    db::Transaction unit(connection);
    if (strategy_id.empty()) {
      strategy_id = new_id("stg");
      insert_strategy_row(connection, strategy_id, name, now);
      insert_version(connection, new_id("stgv"), strategy_id, 1, name, document, now);
    } else {
      add_version(connection, strategy_id, name, document, now);
    }
    unit.commit();
  }
  return strategy_record_document(strategy_detail(connection, strategy_id));
}

Json list_strategies(const db::Connection& connection) {
  auto rows = connection.prepare(std::string(kRecordQuery) + " ORDER BY s.updated_at DESC");
  Json records = Json::array();
  while (rows.step()) records.push_back(strategy_record_document(strategy_record_of(rows)));
  return records;
}

StrategyRecord strategy_detail(const db::Connection& connection, std::string_view strategy_id) {
  auto row = connection.prepare(std::string(kRecordQuery) + " AND s.id = ?");
  row.bind_all(strategy_id);
  if (!row.step()) throw Error(ErrorKind::kNotFound, kNotFound);
  return strategy_record_of(row);
}

std::string delete_strategy(const db::Connection& connection, std::string_view strategy_id) {
  const std::string id = strip_unicode_space(strategy_id);
  if (id.empty()) throw Error("strategy id is required");
  db::Transaction unit(connection);
  if (active_strategy_count(connection) <= 1) {
    throw Error("at least one strategy must remain active");
  }
  connection.prepare("UPDATE strategies SET active = 0, updated_at = ? WHERE id = ? AND active = 1")
      .bind_all(now_iso(), id)
      .run();
  if (connection.changes() == 0) throw Error(ErrorKind::kNotFound, kNotFound);
  deactivate_versions(connection, id);
  unit.commit();
  return id;
}

}  // namespace quorvane::quant::strategy
