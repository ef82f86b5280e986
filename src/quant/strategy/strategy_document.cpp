#include "quant/strategy/strategy_document.h"

#include <array>

#include "common/error.h"
#include "common/json_reading.h"
#include "quant/strategy/condition_rules.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/strategy/strategy_risk.h"

namespace quorvane::quant::strategy {
namespace {

constexpr const char* kNoScriptStrategies = "python strategies are not supported in this build";
constexpr const char* kNoPluginStrategies =
    "python plugin strategies are not supported in this build";

// Nothing unchecked is stored: without an engine no script passes.
std::string checked_strategy_code(const ScriptEngine* scripts, const Json& code) {
  if (scripts == nullptr) throw Error(ErrorKind::kNotSupported, kNoScriptStrategies);
  return scripts->validate_strategy_code(code);
}

std::string checked_plugin_code(const PluginRunner* plugins, const Json& code) {
  if (plugins == nullptr) throw Error(ErrorKind::kNotSupported, kNoPluginStrategies);
  return plugins->validate_code(code);
}

Json script_document(const char* mode, std::string code) {
  Json document = Json::object();
  document["schemaVersion"] = kStrategySchemaVersion;
  document["mode"] = mode;
  document["python"] = Json::object({{"code", std::move(code)}});
  return document;
}

Json plugin_document(std::string code, Json parameters, const Json& risk) {
  Json document = script_document("python_plugin", std::move(code));
  document["parameters"] = std::move(parameters);
  document["risk"] = normalize_strategy_risk(risk);
  return document;
}

Json inline_document(std::string code, const Json& risk) {
  Json document = script_document("python", std::move(code));
  document["risk"] = normalize_strategy_risk(risk);
  return document;
}

Json rule_document(const Json& payload) {
  Json document = Json::object();
  document["schemaVersion"] = kStrategySchemaVersion;
  document["entry"] = normalize_condition_group(member_or_null(payload, "entry"), "entry");
  document["exit"] = normalize_condition_group(member_or_null(payload, "exit"), "exit");
  document["risk"] = normalize_strategy_risk(member_or_null(payload, "risk"));
  return document;
}

}  // namespace

Json normalize_plugin_parameters(const Json& value) {
  if (!truthy(value)) return Json::object();
  if (value.is_object()) return value;
  if (value.is_array()) {
    Json parameters = Json::object();
    for (const Json& pair : value) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) {
        throw Error("plugin parameters must be an object");
      }
      parameters[pair[0].get<std::string>()] = pair[1];
    }
    return parameters;
  }
  throw Error("plugin parameters must be an object");
}

Json validate_strategy_dsl(const Json& submitted, const ScriptEngine* scripts,
                          const PluginRunner* plugins) {
  if (submitted.is_string()) {
    if (looks_like_python_plugin_code(submitted)) {
      return plugin_document(checked_plugin_code(plugins, submitted), Json::object(),
                             Json());
    }
    return inline_document(checked_strategy_code(scripts, submitted), Json());
  }
  if (!submitted.is_object()) throw Error("strategy dsl must be an object");
  if (is_python_plugin_strategy_payload(submitted)) {
    std::string code =
        checked_plugin_code(plugins, python_plugin_code_from_payload(submitted));
    Json parameters = normalize_plugin_parameters(member_or_null(submitted, "parameters"));
    return plugin_document(std::move(code), std::move(parameters), member_or_null(submitted, "risk"));
  }
  if (is_python_strategy_payload(submitted)) {
    return inline_document(checked_strategy_code(scripts, inline_code_from_payload(submitted)),
                           member_or_null(submitted, "risk"));
  }
  return rule_document(submitted);
}

}  // namespace quorvane::quant::strategy
