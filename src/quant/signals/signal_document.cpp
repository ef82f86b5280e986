#include "quant/signals/signal_document.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "common/ids.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::signals {
namespace {

using strategy::BarField;
using strategy::PreparedBars;
using strategy::Side;

// Which price an invalidation text names.
enum class InvalidationPrice { none, stop_below_close, close };

// Per side: title, invalidation type, and the invalidation text around its price.
struct SideRule {
  std::string_view side;
  std::string_view title;
  std::string_view invalidation_type;
  std::string_view text_before;
  InvalidationPrice price;
  std::string_view text_after;
};

constexpr std::array<SideRule, 3> kSideRules = {{
    {"buy", "买入观察", "price", "收盘价跌破 ", InvalidationPrice::stop_below_close,
     " 或策略离场条件触发"},
    {"sell", "卖出/减仓观察", "price", "重新站回 ", InvalidationPrice::close,
     " 且入场条件恢复后再观察"},
    {"hold", "继续观察", "time", "信号过期前未触发入场条件", InvalidationPrice::none, ""},
}};

const SideRule& side_rule(std::string_view side) {
  for (const SideRule& rule : kSideRules) {
    if (rule.side == side) return rule;
  }
  return kSideRules.back();  // anything else is a hold
}

std::string fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

struct Verdict {
  std::string_view side;
  double confidence = 0.0;  // unrounded, before the ceiling
  bool stop_loss = false;   // a sell by the trailing stop
};

// First match wins: a holder's exit, then an entry, else a hold.
Verdict decide(const SignalBasis& basis, const PreparedBars& bars, std::size_t last,
               const strategy::PositionContext& context) {
  const double entry_score = strategy::strategy_score(basis.plan, Side::entry, bars, last, context);
  const double exit_score = strategy::strategy_score(basis.plan, Side::exit, bars, last, context);
  const bool entry = strategy::strategy_entry(basis.plan, bars, last, context);
  const strategy::ExitDecision exit = strategy::exit_decision(basis.plan, bars, last, context);
  if (exit.exit && context.position_qty > 0) {
    return {"sell", std::max(kActionableConfidenceFloor, exit_score),
            exit.reason == strategy::kStopLossExitReason};
  }
  if (entry) return {"buy", std::max(kActionableConfidenceFloor, entry_score), false};
  return {"hold", kHoldConfidenceFactor * std::max(entry_score, exit_score), false};
}

double highest_recent_high(const PreparedBars& bars) {
  const auto highs = bars.column(BarField::high);
  const std::size_t first = highs.size() > kHighestHighBars ? highs.size() - kHighestHighBars : 0;
  return *std::max_element(highs.begin() + static_cast<std::ptrdiff_t>(first), highs.end());
}

Json stop_loss_item(double stop_loss_pct) {
  return Json{{"operator", "stop_loss"},
              {"passed", true},
              {"text", "持仓回撤达到 " + fixed2(stop_loss_pct * 100.0) + "% 止损阈值"}};
}

Json evidence_for(const SignalBasis& basis, const Verdict& verdict, const PreparedBars& bars,
                  std::size_t last, const strategy::PositionContext& context,
                  double stop_loss_pct) {
  const Side side = verdict.side == "sell" ? Side::exit : Side::entry;
  Json evidence = strategy::strategy_evidence(basis.plan, side, bars, last, context);
  if (verdict.stop_loss) evidence.insert(evidence.begin(), stop_loss_item(stop_loss_pct));
  return evidence;
}

}  // namespace

Json invalidation_for_signal(std::string_view side, double close, double stop_loss_pct) {
  const SideRule& rule = side_rule(side);
  std::string text(rule.text_before);
  if (rule.price == InvalidationPrice::stop_below_close) {
    text += fixed2(close * (1.0 - stop_loss_pct));
  } else if (rule.price == InvalidationPrice::close) {
    text += fixed2(close);
  }
  text += rule.text_after;
  return Json{{"type", rule.invalidation_type}, {"text", text}};
}

Json too_few_bars(std::size_t found) {
  return Json{{"ok", false}, {"error", kTooFewBarsMessage}, {"bars", found}};
}

std::string add_calendar_days(const std::string& date, int days) {
  const std::string clean = warehouse::normalize_date(date);
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  std::sscanf(clean.c_str(), "%d-%u-%u", &year, &month, &day);
  const std::chrono::year_month_day shifted(
      std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) /
                            std::chrono::day(day)) +
      std::chrono::days(days));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(shifted.year()),
                static_cast<unsigned>(shifted.month()), static_cast<unsigned>(shifted.day()));
  return text;
}

Json signal_document(const SignalBasis& basis, const std::string& code, const PreparedBars& bars,
                     Json data_quality, const SignalOptions& options) {
  const std::size_t last = bars.size() - 1;
  const warehouse::StoredBar& bar = bars.row(last);
  const strategy::PositionContext context{options.position_quantity, options.entry_price,
                                          highest_recent_high(bars)};
  const Verdict verdict = decide(basis, bars, last, context);
  const Json& risk = member_or_null(basis.strategy.dsl, "risk");
  const double stop_loss_pct =
      finite_number(member_or_null(risk, "stopLossPct"), kDefaultStopLossPct);

  Json signal = Json::object();
  signal["ok"] = true;
  signal["id"] = new_id("sig");
  strategy::add_strategy_identity(signal, basis.strategy);
  signal["datasetVersion"] = basis.dataset_version;
  signal["code"] = code;
  signal["name"] = bar.name.empty() ? code : bar.name;
  signal["date"] = bar.date;
  signal["signalDate"] = bar.date;
  signal["side"] = verdict.side;
  signal["title"] = side_rule(verdict.side).title;
  signal["state"] = "confirmed";
  signal["confidence"] = round_half_even(std::min(verdict.confidence, kMaxConfidence), 2);
  signal["evidence"] = evidence_for(basis, verdict, bars, last, context, stop_loss_pct);
  signal["invalidation"] = invalidation_for_signal(verdict.side, bar.close, stop_loss_pct);
  signal["dataQuality"] = std::move(data_quality);
  signal["expiresAt"] = add_calendar_days(bar.date, kExpiryCalendarDays);
  for (const char* key : {"createdAt", "signalAt", "promptedAt", "triggeredAt"}) {
    signal[key] = basis.created_at;
  }
  return signal;
}

}  // namespace quorvane::quant::signals
