#include "quant/strategy/plugin_seeds.h"

#include <array>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/time.h"
#include "quant/db/statement.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_document.h"

namespace quorvane::quant::strategy {
namespace {

constexpr std::array<const char*, 2> kSeedNames = {kVolumePriceStrategyName,
                                                   kVolumePriceEnhancedStrategyName};

bool has_metadata(const db::Connection& connection, std::string_view key) {
  auto row = connection.prepare("SELECT 1 FROM metadata WHERE key = ?");
  row.bind_all(key);
  return row.step();
}

void record_metadata(const db::Connection& connection, std::string_view key, std::string_view now) {
  connection.prepare("INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)")
      .bind_all(key, now)
      .run();
}

bool has_active_strategy(const db::Connection& connection, std::string_view name) {
  auto row = connection.prepare("SELECT 1 FROM strategies WHERE active = 1 AND name = ?");
  row.bind_all(name);
  return row.step();
}

// The script of a stored document; "" when there is none or the text does not read.
std::string stored_code(const std::string& dsl_json) {
  Json document;
  try {
    document = parse_json(dsl_json);
  } catch (const Error&) {
    return "";
  }
  const Json& code = member_or_null(member_or_null(document, "python"), "code");
  return code.is_string() ? code.get<std::string>() : "";
}

bool is_seeded_copy(const std::string& code) {
  return code.find(kSeedScriptMarker) != std::string::npos &&
         code.find(kSeedScriptCertaintyMarker) != std::string::npos;
}

// Brings one name up to the normalised document.
void upgrade_seed(const db::Connection& connection, std::string_view name, const Json& normalized,
                  const std::string& code, std::string_view now, const PluginRunner* plugins) {
  auto row = connection.prepare(
      "SELECT s.id, s.current_version, v.dsl_json FROM strategies s LEFT JOIN strategy_versions v "
      "ON v.strategy_id = s.id AND v.version = s.current_version "
      "WHERE s.active = 1 AND s.name = ? ORDER BY s.created_at, s.id LIMIT 1");
  row.bind_all(name);
  if (!row.step()) {
    insert_strategy(connection, name, normalized, nullptr, plugins);
    return;
  }
  const std::string current = row.is_null(2) ? "" : stored_code(row.text(2));
  if (current == code || !is_seeded_copy(current)) return;
  const std::int64_t version = (row.is_null(1) ? 1 : row.integer(1)) + 1;
  add_strategy_version(connection, row.text(0), version, name, normalized, now);
}

}  // namespace

Json volume_price_strategy_document() {
  Json document = Json::object();
  document["schemaVersion"] = 1;
  document["mode"] = "python_plugin";
  document["python"] = Json{{"code", kVolumePriceStrategyCode}};
  document["parameters"] = Json::object();
  document["risk"] = Json{{"positionRatio", 0.98}, {"maxPositions", 16},  {"stopLossPct", 0.1},
                          {"takeProfitPct", 0.0},  {"slippageBps", 5},    {"commissionRate", 0.0003},
                          {"stampTaxRate", 0.001}};
  return document;
}

void ensure_seed_strategy(const db::Connection& connection, std::string_view key,
                          std::string_view name, const Json& document,
                          const PluginRunner* plugins) {
  if (has_metadata(connection, key)) return;
  if (!has_active_strategy(connection, name)) {
    insert_strategy(connection, name, document, nullptr, plugins);
  }
  record_metadata(connection, key, now_iso());
}

void ensure_seed_strategy_version(const db::Connection& connection, std::string_view key,
                                  std::span<const char* const> names, const Json& document,
                                  const PluginRunner* plugins) {
  if (has_metadata(connection, key)) return;
  const Json normalized = validate_strategy_dsl(document, nullptr, plugins);
  const Json& new_code = member_or_null(member_or_null(normalized, "python"), "code");
  const std::string code = new_code.is_string() ? new_code.get<std::string>() : "";
  const std::string now = now_iso();
  for (const char* name : names) upgrade_seed(connection, name, normalized, code, now, plugins);
  record_metadata(connection, key, now);
}

void ensure_plugin_seed_strategies(const db::Connection& connection, const PluginRunner* plugins) {
  const Json document = volume_price_strategy_document();
  ensure_seed_strategy(connection, kSeedKeyV1, kVolumePriceStrategyName, document, plugins);
  ensure_seed_strategy(connection, kSeedKeyV2, kVolumePriceEnhancedStrategyName, document,
                       plugins);
  for (const char* key : kSeedUpgradeKeys) {
    ensure_seed_strategy_version(connection, key, kSeedNames, document, plugins);
  }
}

}  // namespace quorvane::quant::strategy
