#include "quant/strategy/plugin_signals.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "common/error.h"
#include "common/ids.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/time.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::strategy {
namespace {

constexpr std::array<std::string_view, 4> kSignalActions = {"buy", "hold", "sell", "watch"};
constexpr const char* kDefaultReason = "专业策略暂无明确交易动作，继续观察。";
constexpr std::size_t kEvidenceChars = 260;
constexpr std::size_t kFactorRowsRead = 8;
constexpr std::size_t kRiskFlagsRead = 4;
constexpr std::size_t kFactorsKept = 12;
constexpr std::size_t kRiskFlagsKept = 12;
constexpr std::size_t kRiskFlagChars = 120;
constexpr std::size_t kFactorValuesKept = 20;
constexpr std::size_t kFactorKeyChars = 60;
constexpr std::size_t kSignalLevelChars = 80;
constexpr int kExpiryDays = 3;
constexpr double kDefaultPluginPositionRatio = 0.25;
constexpr double kDefaultPluginMaxPositions = 5.0;

// The first truthy value of the keys, or null.
const Json& first_truthy(const Json& raw, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json& value = member_or_null(raw, key);
    if (truthy(value)) return value;
  }
  static const Json kNull;
  return kNull;
}

// The snake-case key's value when present (even null), else the camel-case key's.
const Json& first_present(const Json& raw, std::string_view snake, std::string_view camel) {
  if (raw.is_object() && raw.contains(snake)) return raw.at(std::string(snake));
  return member_or_null(raw, camel.empty() ? snake : camel);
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

bool trades(std::string_view side) { return side == "buy" || side == "sell"; }

double raw_target_weight(const Json& raw) {
  double weight = finite_number(first_present(raw, "target_weight", "targetWeight"), 0.0);
  return weight > 1.0 ? weight / 100.0 : weight;
}

double positive_level(const Json& raw, std::string_view snake, std::string_view camel) {
  return finite_number(first_present(raw, snake, camel), 0.0);
}

std::string plus_days(const Json& date, int days) {
  if (!date.is_string()) return "";
  const std::string& text = date.get_ref<const std::string&>();
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  char tail = 0;
  if (text.size() != 10 ||
      std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &tail) != 3) {
    return "";
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(day)};
  if (!ymd.ok()) return "";
  const std::chrono::year_month_day later{std::chrono::sys_days(ymd) + std::chrono::days(days)};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(later.year()),
                     static_cast<unsigned>(later.month()), static_cast<unsigned>(later.day()));
}

Json factor_row(const Json& factor) {
  const Json& name_value = first_truthy(factor, {"name", "label", "factor"});
  const std::string name = truthy(name_value) ? stripped(name_value) : "分项指标";
  const std::string detail = stripped(first_truthy(factor, {"detail", "reason", "text"}));
  const double score = finite_number(member_or_null(factor, "score"), -1.0);
  const Json& passed_value = member_or_null(factor, "passed");
  const bool passed = passed_value.is_null() ? score >= 0 : truthy(passed_value);
  std::string text = name;
  if (score >= 0) text += fmt::format("（{:.1f}分）", score);
  text += ": " + (detail.empty() ? std::string(passed ? "满足" : "未满足") : detail);
  return {{"passed", passed}, {"text", utf8_cut(text, kEvidenceChars)}};
}

Json evidence_rows(const Json& raw, std::string_view action, std::string_view side,
                   const std::string& reason) {
  Json evidence = Json::array();
  evidence.push_back({{"operator", "python_plugin_" + std::string(action)},
                      {"passed", trades(side)},
                      {"text", utf8_cut(reason, kEvidenceChars)}});
  std::size_t number = 0;
  for (const Json& row : plugin_factor_evidence(raw)) {
    ++number;
    const Json& own = member_or_null(row, "operator");
    evidence.push_back(
        {{"operator", truthy(own) ? own : Json(fmt::format("python_plugin_factor_{}", number))},
         {"passed", row["passed"]},
         {"text", row["text"]}});
  }
  const double weight = raw_target_weight(raw);
  if (weight > 0) {
    evidence.push_back({{"operator", "target_weight"},
                        {"passed", true},
                        {"text", fmt::format("目标仓位 {:.1f}%", weight * 100)}});
  }
  return evidence;
}

void add_optional_fields(Json& document, const Json& raw) {
  const double score = finite_number(member_or_null(raw, "score"), -1.0);
  if (score >= 0) {
    const double scaled = score > 0 && score <= 1 ? score * 100 : score;
    document["score"] = round_half_even(std::clamp(scaled, 0.0, 99.0), 2);
  }
  const std::string level =
      utf8_cut(stripped(first_truthy(raw, {"signal_level", "signalLevel"})), kSignalLevelChars);
  if (!level.empty()) document["signalLevel"] = level;
  const Json factors = array_of(raw, "factors", "score_breakdown");
  if (!factors.empty()) {
    document["factors"] =
        Json(factors.begin(),
             factors.begin() + static_cast<std::ptrdiff_t>(std::min(factors.size(), kFactorsKept)));
  }
  Json flags = Json::array();
  for (const Json& flag : array_of(raw, "risk_flags", "riskFlags")) {
    const std::string text = utf8_cut(strip_unicode_space(text_form(flag)), kRiskFlagChars);
    if (!text.empty() && flags.size() < kRiskFlagsKept) flags.push_back(text);
  }
  if (!flags.empty()) document["riskFlags"] = flags;
  const Json& first_values = member_or_null(raw, "factor_values");
  const Json& values =
      first_values.is_object() ? first_values : member_or_null(raw, "factorValues");
  if (values.is_object() && !values.empty()) {
    Json kept = Json::object();
    std::size_t count = 0;
    for (auto it = values.begin(); it != values.end() && count < kFactorValuesKept; ++it, ++count) {
      kept[utf8_cut(it.key(), kFactorKeyChars)] = it.value();
    }
    document["factorValues"] = kept;
  }
  const double weight = raw_target_weight(raw);
  if (weight > 0) document["targetWeight"] = round_half_even(weight, 6);
  const std::array<std::array<const char*, 3>, 3> levels = {
      {{"entryPrice", "entry_price", "entryPrice"},
       {"stopLoss", "stop_loss", "stopLoss"},
       {"takeProfit", "take_profit", "takeProfit"}}};
  for (const auto& [name, snake, camel] : levels) {
    const double level_value = positive_level(raw, snake, camel);
    if (level_value > 0) document[name] = round_half_even(level_value, 4);
  }
}

}  // namespace

long long plugin_history_window(const Json& options, const Json& dsl, long long default_window) {
  const Json& parameters = member_or_null(dsl, "parameters");
  const std::array<std::pair<const Json*, const char*>, 4> sources = {
      {{&options, "historyWindow"},
       {&options, "history_window"},
       {&parameters, "historyWindow"},
       {&parameters, "history_window"}}};
  double value = static_cast<double>(default_window);
  for (const auto& [holder, key] : sources) {
    if (holder->is_object() && holder->contains(key)) {
      value = finite_number(holder->at(key), static_cast<double>(default_window));
      break;
    }
  }
  long long window = whole_number(value);
  if (window <= 0) window = default_window;
  return std::clamp(window, kPythonPluginMinHistoryWindow, kPythonPluginMaxHistoryWindow);
}

long long plugin_cooldown_days(const Json& dsl) {
  const Json& parameters = member_or_null(dsl, "parameters");
  const Json& raw = parameters.is_object() && parameters.contains("cooldownDays")
                        ? parameters["cooldownDays"]
                        : member_or_null(parameters, "cooldown_days");
  return std::clamp(whole_number(finite_number(raw, 0.0)), 0LL, kPythonPluginMaxCooldownDays);
}

PluginWeightLimits plugin_weight_limits(const Json& risk) {
  PluginWeightLimits limits;
  limits.max_single_weight =
      finite_number(member_or_null(risk, "positionRatio"), kDefaultPluginPositionRatio);
  limits.max_total_exposure =
      limits.max_single_weight *
      finite_number(member_or_null(risk, "maxPositions"), kDefaultPluginMaxPositions);
  return limits;
}

std::string plugin_reason(const Json& raw) { return stripped(member_or_null(raw, "reason")); }

PluginPriceLevels plugin_entry_levels(const Json& raw, const Json& risk, double fill_price) {
  PluginPriceLevels levels;
  levels.stop_loss = plugin_price_level(raw, "stop_loss", "stopLoss");
  levels.take_profit = plugin_price_level(raw, "take_profit", "takeProfit");
  const double stop_pct = finite_number(member_or_null(risk, "stopLossPct"), 0.0);
  const double take_pct = finite_number(member_or_null(risk, "takeProfitPct"), 0.0);
  if (!(levels.stop_loss > 0) && stop_pct > 0) levels.stop_loss = fill_price * (1.0 - stop_pct);
  if (!(levels.take_profit > 0) && take_pct > 0) {
    levels.take_profit = fill_price * (1.0 + take_pct);
  }
  return levels;
}

Json plugin_recent_bars(const Json& bars, long long window) {
  if (!bars.is_array() || window <= 0 || bars.size() <= static_cast<std::size_t>(window))
    return bars;
  return Json(bars.end() - window, bars.end());
}

Json plugin_position_payload(const PluginPosition& position) {
  const double entry =
      round_half_even(std::isfinite(position.entry_price) ? position.entry_price : 0.0, 4);
  auto at_least_zero = [](double value, int digits) {
    return round_half_even(std::isfinite(value) ? std::max(0.0, value) : 0.0, digits);
  };
  Json payload = {
      {"quantity",
       std::max(0LL, whole_number(std::isfinite(position.quantity) ? position.quantity : 0))},
      {"entry_price", entry},
      {"entryPrice", entry},
      {"weight", at_least_zero(position.weight, 6)},
      {"highest", at_least_zero(position.highest, 4)},
      {"stop_loss", at_least_zero(position.stop_loss, 4)},
      {"take_profit", at_least_zero(position.take_profit, 4)}};
  if (position.holding_days) {
    payload["holdingDays"] = std::max(0LL, *position.holding_days);
    payload["holdingDaysKnown"] = true;
  }
  return payload;
}

Json plugin_signal_map(const Json& raw_signals) {
  Json kept = Json::object();
  if (!raw_signals.is_array()) return kept;
  for (const Json& raw : raw_signals) {
    if (!raw.is_object()) continue;
    std::string code;
    try {
      code = warehouse::normalize_code(first_truthy(raw, {"ticker", "code", "symbol"}));
    } catch (const Error&) {
      continue;
    }
    if (!kept.contains(code) || plugin_confidence(raw) > plugin_confidence(kept[code])) {
      kept[code] = raw;
    }
  }
  return kept;
}

double plugin_confidence(const Json& raw, double default_value) {
  double value = finite_number(member_or_null(raw, "confidence"), default_value);
  if (value > 0 && value <= 1) value *= 100;
  return round_half_even(std::clamp(value, 0.0, 99.0), 2);
}

std::string plugin_action(const Json& raw) {
  const Json& value = first_truthy(raw, {"action", "side"});
  const std::string action = utf8_lower(strip_unicode_space(truthy(value) ? text_form(value) : "hold"));
  return std::find(kSignalActions.begin(), kSignalActions.end(), action) != kSignalActions.end()
             ? action
             : "hold";
}

std::string plugin_signal_title(std::string_view side, std::string_view action) {
  if (side == "buy") return "买入观察";
  if (side == "sell") return "卖出/减仓观察";
  if (action == "watch") return "观察池";
  return "继续观察";
}

Json plugin_factor_evidence(const Json& raw) {
  Json rows = Json::array();
  const Json factors = array_of(raw, "factors", "score_breakdown");
  for (std::size_t i = 0; i < std::min(factors.size(), kFactorRowsRead); ++i) {
    const Json& factor = factors[i];
    if (factor.is_string()) {
      const std::string text = strip_unicode_space(factor.get<std::string>());
      if (!text.empty())
        rows.push_back({{"passed", true}, {"text", utf8_cut(text, kEvidenceChars)}});
    } else if (factor.is_object()) {
      rows.push_back(factor_row(factor));
    }
  }
  const Json flags = array_of(raw, "risk_flags", "riskFlags");
  for (std::size_t i = 0; i < std::min(flags.size(), kRiskFlagsRead); ++i) {
    const std::string flag = stripped(flags[i]);
    if (flag.empty()) continue;
    rows.push_back({{"operator", "risk_flag"},
                    {"passed", false},
                    {"text", utf8_cut("风险提示: " + flag, kEvidenceChars)}});
  }
  return rows;
}

Json plugin_invalidation(std::string_view side, const Json& latest, const Json& raw) {
  const double stop = positive_level(raw, "stop_loss", "stopLoss");
  const double take = positive_level(raw, "take_profit", "takeProfit");
  if (side == "buy" && stop > 0 && take > 0) {
    return {{"type", "price"},
            {"text", fmt::format("跌破 {:.2f} 或到达 {:.2f} 后重新评估", stop, take)}};
  }
  if (side == "buy" && stop > 0) {
    return {{"type", "price"}, {"text", fmt::format("跌破 {:.2f} 后信号失效", stop)}};
  }
  if (side == "sell") {
    const double close = finite_number(member_or_null(latest, "close"), 0.0);
    if (close > 0) {
      return {{"type", "price"},
              {"text", fmt::format("重新站回 {:.2f} 且专业策略转为买入后再观察", close)}};
    }
    return {{"type", "strategy"}, {"text", "专业策略转为买入后再观察"}};
  }
  return {{"type", "time"}, {"text", "信号过期前未触发专业策略买卖动作"}};
}

double plugin_target_weight(const Json& raw, const Json& default_value, std::optional<double> cap) {
  double weight = finite_number(first_present(raw, "target_weight", "targetWeight"), 0.0);
  double fallback = 0.25;
  if (default_value.is_object()) {
    fallback = finite_number(member_or_null(default_value, "positionRatio"), 0.25);
    if (!cap) cap = 1.0;
  } else {
    fallback = finite_number(default_value, 0.25);
  }
  if (weight <= 0) weight = fallback;
  if (weight > 1) weight /= 100;
  const double upper = std::max(0.01, cap.value_or(1.0));
  return std::clamp(weight, 0.01, upper);
}

double plugin_price_level(const Json& raw, std::string_view snake_key, std::string_view camel_key) {
  const double value = finite_number(first_present(raw, snake_key, camel_key), 0.0);
  return round_half_even(std::max(0.0, value), 4);
}

Json normalize_plugin_signal(const Json& strategy, std::string_view code, const Json& latest,
                             const Json& raw_signal, double position_quantity,
                             std::string_view dataset_version) {
  const Json raw = raw_signal.is_object() ? raw_signal : Json::object();
  const std::string action = plugin_action(raw);
  std::string side = trades(action) ? action : "hold";
  if (side == "sell" && !(position_quantity > 0)) side = "hold";
  std::string reason = stripped(first_truthy(raw, {"reason", "title", "message"}));
  if (reason.empty()) reason = kDefaultReason;

  const Json& name = member_or_null(latest, "name");
  const Json& date = truthy(member_or_null(latest, "date"))
                         ? member_or_null(latest, "date")
                         : first_truthy(latest, {"trading_date"});
  const std::string now = now_iso();
  Json document = {
      {"ok", true},
      {"id", new_id("sig")},
      {"strategyId", member_or_null(strategy, "id")},
      {"strategyVersionId", member_or_null(strategy, "versionId")},
      {"strategyName", member_or_null(strategy, "name")},
      {"datasetVersion", dataset_version.empty() ? "local-sqlite-empty" : dataset_version},
      {"code", code},
      {"name", truthy(name) ? name : Json(code)},
      {"date", truthy(date) ? date : Json("")},
      {"signalDate", truthy(date) ? date : Json("")},
      {"side", side},
      {"action", action},
      {"title", plugin_signal_title(side, action)},
      {"state", "confirmed"},
      {"confidence", plugin_confidence(raw, trades(side) ? 70.0 : 35.0)},
      {"evidence", evidence_rows(raw, action, side, reason)},
      {"invalidation", plugin_invalidation(side, latest, raw)},
      {"expiresAt", plus_days(member_or_null(latest, "date"), kExpiryDays)},
      {"createdAt", now},
      {"signalAt", now},
      {"promptedAt", now},
      {"triggeredAt", now}};
  add_optional_fields(document, raw);
  return document;
}

Json plugin_signal_for_code(const Json& strategy, std::string_view code, const Json& bars,
                            const Json& raw_map, double position_quantity,
                            const std::vector<std::string>* trading_calendar,
                            std::string_view dataset_version) {
  const Json rows = bars.is_array() ? bars : Json::array();
  const Json latest = rows.empty() ? Json::object() : rows.back();
  Json document = normalize_plugin_signal(strategy, code, latest, member_or_null(raw_map, code),
                                          position_quantity, dataset_version);
  document["dataQuality"] = warehouse::daily_bar_quality(rows, trading_calendar);
  return document;
}

Json plugin_signal_for_code(const Json& strategy, std::string_view code,
                            const PreparedBars& bars, std::size_t first, const Json& raw_map,
                            double position_quantity,
                            const std::vector<std::string>* trading_calendar,
                            std::string_view dataset_version) {
  const std::vector<warehouse::DailyBar> rows = warehouse::daily_bars_of(bars.bars(), first);
  Json document =
      normalize_plugin_signal(strategy, code, bars.bar_json(bars.size() - 1),
                              member_or_null(raw_map, code), position_quantity, dataset_version);
  document["dataQuality"] = warehouse::daily_bar_quality(rows, trading_calendar);
  return document;
}

}  // namespace quorvane::quant::strategy
