#include "quant/strategy/plugin_signals.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "common/ids.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/time.h"
#include "quant/warehouse/bar_quality.h"

namespace quorvane::quant::strategy {
namespace {

constexpr const char* kDefaultReason = "专业策略暂无明确交易动作，继续观察。";
constexpr std::size_t kEvidenceChars = 260;
constexpr int kExpiryDays = 3;
constexpr double kDefaultPluginPositionRatio = 0.25;
constexpr double kDefaultPluginMaxPositions = 5.0;

bool trades(std::string_view side) { return side == "buy" || side == "sell"; }

double raw_target_weight(const PluginSignal& signal) {
  return signal.target_weight > 1.0 ? signal.target_weight / 100.0 : signal.target_weight;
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

Json evidence_rows(const PluginSignal& signal, std::string_view side, const std::string& reason) {
  Json evidence = Json::array();
  evidence.push_back({{"operator", "python_plugin_" + signal.action},
                      {"passed", trades(side)},
                      {"text", utf8_cut(reason, kEvidenceChars)}});
  std::size_t number = 0;
  for (const PluginEvidence& row : signal.evidence) {
    ++number;
    evidence.push_back(
        {{"operator", row.op.empty() ? fmt::format("python_plugin_factor_{}", number) : row.op},
         {"passed", row.passed},
         {"text", row.text}});
  }
  const double weight = raw_target_weight(signal);
  if (weight > 0) {
    evidence.push_back({{"operator", "target_weight"},
                        {"passed", true},
                        {"text", fmt::format("目标仓位 {:.1f}%", weight * 100)}});
  }
  return evidence;
}

void add_optional_fields(Json& document, const PluginSignal& signal) {
  if (signal.score >= 0) {
    const double scaled = signal.score > 0 && signal.score <= 1 ? signal.score * 100 : signal.score;
    document["score"] = round_half_even(std::clamp(scaled, 0.0, 99.0), 2);
  }
  if (!signal.signal_level.empty()) document["signalLevel"] = signal.signal_level;
  if (!signal.factors.empty()) document["factors"] = signal.factors;
  if (!signal.risk_flags.empty()) document["riskFlags"] = signal.risk_flags;
  if (!signal.factor_values.is_null()) document["factorValues"] = signal.factor_values;
  const double weight = raw_target_weight(signal);
  if (weight > 0) document["targetWeight"] = round_half_even(weight, 6);
  const std::array<std::pair<const char*, double>, 3> levels = {
      {{"entryPrice", signal.entry_price},
       {"stopLoss", signal.stop_loss},
       {"takeProfit", signal.take_profit}}};
  for (const auto& [name, level] : levels) {
    if (level > 0) document[name] = round_half_even(level, 4);
  }
}

}  // namespace

long long clean_history_window(const Json& value, long long default_window) {
  long long window = whole_number(finite_number(value, static_cast<double>(default_window)));
  if (window <= 0) window = default_window;
  return std::clamp(window, kPythonPluginMinHistoryWindow, kPythonPluginMaxHistoryWindow);
}

long long plugin_history_window(std::optional<long long> requested, const Json& dsl,
                                long long default_window) {
  if (requested) return *requested;
  const Json& parameters = member_or_null(dsl, "parameters");
  for (const char* key : {"historyWindow", "history_window"}) {
    if (parameters.is_object() && parameters.contains(key)) {
      return clean_history_window(parameters.at(key), default_window);
    }
  }
  return clean_history_window(Json(), default_window);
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

PluginPriceLevels plugin_entry_levels(const PluginSignal& signal, const Json& risk,
                                      double fill_price) {
  PluginPriceLevels levels;
  levels.stop_loss = plugin_price_level(signal.stop_loss);
  levels.take_profit = plugin_price_level(signal.take_profit);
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

void PluginSignals::keep(PluginSignal signal) {
  for (PluginSignal& kept : signals_) {
    if (kept.code != signal.code) continue;
    if (plugin_confidence(signal) > plugin_confidence(kept)) kept = std::move(signal);
    return;
  }
  signals_.push_back(std::move(signal));
}

const PluginSignal* PluginSignals::find(std::string_view code) const {
  for (const PluginSignal& signal : signals_) {
    if (signal.code == code) return &signal;
  }
  return nullptr;
}

double plugin_confidence(const PluginSignal& signal, double default_value) {
  double value = signal.confidence.value_or(default_value);
  if (value > 0 && value <= 1) value *= 100;
  return round_half_even(std::clamp(value, 0.0, 99.0), 2);
}

std::string plugin_signal_title(std::string_view side, std::string_view action) {
  if (side == "buy") return "买入观察";
  if (side == "sell") return "卖出/减仓观察";
  if (action == "watch") return "观察池";
  return "继续观察";
}

Json plugin_invalidation(std::string_view side, const Json& latest, const PluginSignal& signal) {
  const double stop = signal.stop_loss;
  const double take = signal.take_profit;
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

double plugin_target_weight(const PluginSignal& signal, const Json& default_value,
                            std::optional<double> cap) {
  double weight = signal.target_weight;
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

double plugin_price_level(double level) { return round_half_even(std::max(0.0, level), 4); }

Json normalize_plugin_signal(const StrategyRecord& strategy, std::string_view code,
                             const Json& latest, const PluginSignal* given, double position_quantity,
                             std::string_view dataset_version) {
  static const PluginSignal kNoSignal;
  const PluginSignal& signal = given != nullptr ? *given : kNoSignal;
  const std::string& action = signal.action;
  std::string side = trades(action) ? action : "hold";
  if (side == "sell" && !(position_quantity > 0)) side = "hold";
  const std::string reason = signal.message.empty() ? kDefaultReason : signal.message;

  const Json& name = member_or_null(latest, "name");
  const Json& date = truthy(member_or_null(latest, "date"))
                         ? member_or_null(latest, "date")
                         : first_truthy(latest, {"trading_date"});
  const std::string now = now_iso();
  Json document = {
      {"ok", true},
      {"id", new_id("sig")},
      {"strategyId", strategy.id},
      {"strategyVersionId", strategy.version_id},
      {"strategyName", strategy.name},
      {"datasetVersion", dataset_version.empty() ? "local-sqlite-empty" : dataset_version},
      {"code", code},
      {"name", truthy(name) ? name : Json(code)},
      {"date", truthy(date) ? date : Json("")},
      {"signalDate", truthy(date) ? date : Json("")},
      {"side", side},
      {"action", action},
      {"title", plugin_signal_title(side, action)},
      {"state", "confirmed"},
      {"confidence", plugin_confidence(signal, trades(side) ? 70.0 : 35.0)},
      {"evidence", evidence_rows(signal, side, reason)},
      {"invalidation", plugin_invalidation(side, latest, signal)},
      {"expiresAt", plus_days(member_or_null(latest, "date"), kExpiryDays)},
      {"createdAt", now},
      {"signalAt", now},
      {"promptedAt", now},
      {"triggeredAt", now}};
  add_optional_fields(document, signal);
  return document;
}

Json plugin_signal_for_code(const StrategyRecord& strategy, std::string_view code,
                            const Json& bars, const PluginSignals& signals,
                            double position_quantity,
                            const std::vector<std::string>* trading_calendar,
                            std::string_view dataset_version) {
  const Json rows = bars.is_array() ? bars : Json::array();
  const Json latest = rows.empty() ? Json::object() : rows.back();
  Json document = normalize_plugin_signal(strategy, code, latest, signals.find(code),
                                          position_quantity, dataset_version);
  document["dataQuality"] = warehouse::daily_bar_quality(rows, trading_calendar);
  return document;
}

Json plugin_signal_for_code(const StrategyRecord& strategy, std::string_view code,
                            const PreparedBars& bars, std::size_t first,
                            const PluginSignals& signals, double position_quantity,
                            const std::vector<std::string>* trading_calendar,
                            std::string_view dataset_version) {
  const std::vector<warehouse::DailyBar> rows = warehouse::daily_bars_of(bars.bars(), first);
  Json document =
      normalize_plugin_signal(strategy, code, bars.bar_json(bars.size() - 1), signals.find(code),
                              position_quantity, dataset_version);
  document["dataQuality"] = warehouse::daily_bar_quality(rows, trading_calendar);
  return document;
}

}  // namespace quorvane::quant::strategy
