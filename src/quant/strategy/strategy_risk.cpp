#include "quant/strategy/strategy_risk.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"

namespace quorvane::quant::strategy {
namespace {

struct RiskKey {
  std::string_view key;
  double default_value;
  double min_value;
  double max_value;
  bool whole;  // cut toward zero and stored as an integer
};

constexpr std::array<RiskKey, 7> kRiskKeys = {{
    {"positionRatio", 0.25, 0.01, 1.0, false},
    {"maxPositions", 5, 1, 50, true},
    {"stopLossPct", 0.08, 0.0, 0.5, false},
    {"takeProfitPct", 0.0, 0.0, 2.0, false},
    {"slippageBps", 5, 0, 100, true},
    {"commissionRate", 0.0003, 0.0, 0.01, false},
    {"stampTaxRate", 0.001, 0.0, 0.02, false},
}};

Json normalized_value(const RiskKey& rule, const Json& source) {
  const Json& raw = source.contains(rule.key) ? source.at(rule.key) : Json();
  double value = finite_number(raw, rule.default_value);
  if (rule.whole) {
    const long long whole = whole_number(value);
    const auto low = static_cast<long long>(rule.min_value);
    const auto high = static_cast<long long>(rule.max_value);
    return Json(std::clamp(whole, low, high));
  }
  return Json(std::clamp(value, rule.min_value, rule.max_value));
}

void add_execution_keys(const Json& source, Json& risk) {
  if (asks_for_a_share_rules(member_or_null(source, "executionRules")).value_or(false)) {
    risk["executionRules"] = kAShareExecutionRules;
  }
  if (const auto share = finite_number_opt(member_or_null(source, "maxVolumeShare"))) {
    risk["maxVolumeShare"] = std::clamp(*share, kMinMaxVolumeShare, kMaxMaxVolumeShare);
  }
}

}  // namespace

std::optional<bool> asks_for_a_share_rules(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return false;
  const std::string name = utf8_lower(strip_unicode_space(value.get<std::string>()));
  if (name.empty()) return std::nullopt;
  return name == kAShareExecutionRules;
}

Json normalize_strategy_risk(const Json& value) {
  static const Json kEmpty = Json::object();
  const Json& source = value.is_object() ? value : kEmpty;
  Json risk = Json::object();
  for (const RiskKey& rule : kRiskKeys) risk[std::string(rule.key)] = normalized_value(rule, source);
  add_execution_keys(source, risk);
  return risk;
}

}  // namespace quorvane::quant::strategy
