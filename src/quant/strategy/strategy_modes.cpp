#include "quant/strategy/strategy_modes.h"

#include <array>
#include <regex>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "common/text.h"

namespace quorvane::quant::strategy {
namespace {

// Trimmed, lower-cased text of a key ("" when absent or empty).
std::string folded_text(const Json& object, std::string_view key) {
  if (!object.is_object() || !object.contains(key)) return "";
  return utf8_lower(strip_unicode_space(text_or(object.at(key), "")));
}

bool is_object_at(const Json& object, std::string_view key) {
  return object.is_object() && object.contains(key) && object.at(key).is_object();
}


bool one_of(std::string_view value, std::initializer_list<std::string_view> options) {
  for (std::string_view option : options) {
    if (value == option) return true;
  }
  return false;
}

}  // namespace

bool looks_like_python_plugin_code(const Json& value) {
  static const std::regex kInitialize(R"(\bdef\s+initialize\s*\(\s*context\s*\))");
  static const std::regex kOnBar(R"(\bdef\s+on_bar\s*\(\s*context\s*,\s*data\s*\))");
  const std::string text = text_form(value);
  return std::regex_search(text, kInitialize) || std::regex_search(text, kOnBar);
}

Json python_plugin_code_from_payload(const Json& payload) {
  const Json& plugin_code = member_or_null(member_or_null(payload, "plugin"), "code");
  return truthy(plugin_code) ? plugin_code : inline_code_from_payload(payload);
}

Json inline_code_from_payload(const Json& payload) {
  const Json& python = member_or_null(payload, "python");
  const std::array<const Json*, 3> candidates = {
      &member_or_null(python, "code"), &member_or_null(payload, "code"),
      &member_or_null(payload, "pythonCode")};
  for (const Json* candidate : candidates) {
    if (truthy(*candidate)) return *candidate;
  }
  return Json();
}

bool is_python_plugin_strategy_payload(const Json& payload) {
  if (one_of(folded_text(payload, "mode"), {"plugin", "python_plugin", "professional_python"})) {
    return true;
  }
  if (is_object_at(payload, "plugin")) return true;
  if (is_object_at(payload, "python") &&
      one_of(folded_text(payload.at("python"), "type"), {"plugin", "professional"})) {
    return true;
  }
  return looks_like_python_plugin_code(python_plugin_code_from_payload(payload));
}

bool is_python_strategy_payload(const Json& payload) {
  if (!payload.is_object() || is_python_plugin_strategy_payload(payload)) return false;
  return folded_text(payload, "mode") == "python" || is_object_at(payload, "python") ||
         payload.contains("code") || payload.contains("pythonCode");
}

bool is_python_strategy(const Json& document) {
  return folded_text(document, "mode") == "python" && is_object_at(document, "python");
}

bool is_python_plugin_strategy(const Json& document) {
  return folded_text(document, "mode") == "python_plugin" &&
         (is_object_at(document, "plugin") || is_object_at(document, "python"));
}

}  // namespace quorvane::quant::strategy
