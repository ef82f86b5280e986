#include "plugin/signal_reading.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "quant/warehouse/codes.h"

namespace quorvane::plugin {
namespace {

namespace strategy = quant::strategy;

constexpr std::array<std::string_view, 4> kSignalActions = {"buy", "hold", "sell", "watch"};
constexpr std::size_t kEvidenceChars = 260;
constexpr std::size_t kFactorRowsRead = 8;
constexpr std::size_t kRiskFlagsRead = 4;
constexpr std::size_t kFactorsKept = 12;
constexpr std::size_t kRiskFlagsKept = 12;
constexpr std::size_t kRiskFlagChars = 120;
constexpr std::size_t kFactorValuesKept = 20;
constexpr std::size_t kFactorKeyChars = 60;
constexpr std::size_t kSignalLevelChars = 80;

// finite_number of the snake-case key's value when present (even null), else the camel-case's.
double number_of_either(const Json& raw, std::string_view snake, std::string_view camel) {
  const Json& value = has_field(raw, snake) ? raw.at(std::string(snake)) : member_or_null(raw, camel);
  return finite_number(value, 0.0);
}

std::string stripped(const Json& value) {
  return value.is_null() ? "" : strip_unicode_space(text_form(value));
}

// The array under key when it is one, else the array under the fallback key (empty otherwise).
Json array_of(const Json& raw, const char* key, const char* fallback) {
  const Json& first = member_or_null(raw, key);
  const Json& value = first.is_array() ? first : member_or_null(raw, fallback);
  return value.is_array() ? value : Json::array();
}

std::string action_of(const Json& raw) {
  const Json& value = first_truthy(raw, {"action", "side"});
  const std::string action = utf8_lower(strip_unicode_space(truthy(value) ? text_form(value) : "hold"));
  return std::find(kSignalActions.begin(), kSignalActions.end(), action) != kSignalActions.end()
             ? action
             : "hold";
}

strategy::PluginEvidence factor_row(const Json& factor) {
  const Json& name_value = first_truthy(factor, {"name", "label", "factor"});
  const std::string name = truthy(name_value) ? stripped(name_value) : "分项指标";
  const std::string detail = stripped(first_truthy(factor, {"detail", "reason", "text"}));
  const double score = finite_number(member_or_null(factor, "score"), -1.0);
  const Json& passed_value = member_or_null(factor, "passed");
  const bool passed = passed_value.is_null() ? score >= 0 : truthy(passed_value);
  std::string text = name;
  if (score >= 0) text += fmt::format("（{:.1f}分）", score);
  text += ": " + (detail.empty() ? std::string(passed ? "满足" : "未满足") : detail);
  return {"", passed, utf8_cut(text, kEvidenceChars)};
}

std::vector<strategy::PluginEvidence> evidence_of(const Json& factors, const Json& flags) {
  std::vector<strategy::PluginEvidence> rows;
  for (std::size_t i = 0; i < std::min(factors.size(), kFactorRowsRead); ++i) {
    const Json& factor = factors[i];
    if (factor.is_string()) {
      const std::string text = strip_unicode_space(factor.get<std::string>());
      if (!text.empty()) rows.push_back({"", true, utf8_cut(text, kEvidenceChars)});
    } else if (factor.is_object()) {
      rows.push_back(factor_row(factor));
    }
  }
  for (std::size_t i = 0; i < std::min(flags.size(), kRiskFlagsRead); ++i) {
    const std::string flag = stripped(flags[i]);
    if (!flag.empty()) rows.push_back({"risk_flag", false, utf8_cut("风险提示: " + flag, kEvidenceChars)});
  }
  return rows;
}

std::vector<std::string> risk_flags_of(const Json& flags) {
  std::vector<std::string> kept;
  for (const Json& flag : flags) {
    std::string text = utf8_cut(strip_unicode_space(text_form(flag)), kRiskFlagChars);
    if (!text.empty() && kept.size() < kRiskFlagsKept) kept.push_back(std::move(text));
  }
  return kept;
}

Json factor_values_of(const Json& raw) {
  const Json& first = member_or_null(raw, "factor_values");
  const Json& values = first.is_object() ? first : member_or_null(raw, "factorValues");
  if (!values.is_object() || values.empty()) return Json();
  Json kept = Json::object();
  std::size_t count = 0;
  for (auto it = values.begin(); it != values.end() && count < kFactorValuesKept; ++it, ++count) {
    kept[utf8_cut(it.key(), kFactorKeyChars)] = it.value();
  }
  return kept;
}

}  // namespace

strategy::PluginSignal read_plugin_signal(const Json& raw) {
  strategy::PluginSignal signal;
  if (!raw.is_object()) return signal;
  signal.action = action_of(raw);
  signal.confidence = finite_number_opt(member_or_null(raw, "confidence"));
  signal.score = finite_number(member_or_null(raw, "score"), -1.0);
  signal.reason = stripped(member_or_null(raw, "reason"));
  signal.message = stripped(first_truthy(raw, {"reason", "title", "message"}));
  signal.signal_level =
      utf8_cut(stripped(first_truthy(raw, {"signal_level", "signalLevel"})), kSignalLevelChars);
  signal.target_weight = number_of_either(raw, "target_weight", "targetWeight");
  signal.entry_price = number_of_either(raw, "entry_price", "entryPrice");
  signal.stop_loss = number_of_either(raw, "stop_loss", "stopLoss");
  signal.take_profit = number_of_either(raw, "take_profit", "takeProfit");
  const Json factors = array_of(raw, "factors", "score_breakdown");
  const Json flags = array_of(raw, "risk_flags", "riskFlags");
  signal.factors = Json(factors.begin(), factors.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(factors.size(), kFactorsKept)));
  signal.risk_flags = risk_flags_of(flags);
  signal.factor_values = factor_values_of(raw);
  signal.evidence = evidence_of(factors, flags);
  return signal;
}

strategy::PluginSignals read_plugin_signals(const Json& raw_signals) {
  strategy::PluginSignals kept;
  if (!raw_signals.is_array()) return kept;
  for (const Json& raw : raw_signals) {
    if (!raw.is_object()) continue;
    std::string code;
    try {
      code = quant::warehouse::normalize_code(first_truthy(raw, {"ticker", "code", "symbol"}));
    } catch (const Error&) {
      continue;
    }
    strategy::PluginSignal signal = read_plugin_signal(raw);
    signal.code = std::move(code);
    kept.keep(std::move(signal));
  }
  return kept;
}

}  // namespace quorvane::plugin
