#include "quant/portfolio/technical_risk.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "common/numbers.h"
#include "quant/portfolio/technical_indicators.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::portfolio {
namespace {

using strategy::BarField;

constexpr const char* kUnavailableSummary = "本地K线不足30根，暂不生成技术面风控结论";
constexpr std::size_t kRangeWindowBars = 20;
constexpr int kMaxScore = 100;
constexpr double kBuyOffsetRate = 0.35;
constexpr double kMaxBuyOffset = 20.0;

// What the rules read: every value finite (0 when missing) except the two optional ones.
struct RiskInputs {
  double close = 0.0, prev_close = 0.0;
  double ma5 = 0.0, ma20 = 0.0, ma60 = 0.0, volume_ratio = 0.0;
  double dif = 0.0, dea = 0.0, hist = 0.0, prev_dif = 0.0, prev_dea = 0.0, prev_hist = 0.0;
  double k = 0.0, d = 0.0, prev_k = 0.0, prev_d = 0.0;
  double wr = 0.0, prev_wr = 0.0;
  std::optional<double> drawdown20;  // per cent below the 20-bar high
  std::optional<double> return20;    // per cent over 20 bars
};

struct RiskRule {
  bool (*when)(const RiskInputs&);
  const char* type;
  const char* level;
  const char* side;
  int score;
  std::string (*text)(const RiskInputs&);
};

std::string f2(double v) { return fmt::format("{:.2f}", v); }
std::string f4(double v) { return fmt::format("{:.4f}", v); }

const RiskRule kMa20Rules[] = {
    {[](const RiskInputs& x) { return x.ma20 > 0 && x.close < x.ma20; }, "trend", "medium", "sell",
     18, [](const RiskInputs& x) {
       return "收盘价跌破MA20，价格" + f2(x.close) + " / MA20 " + f2(x.ma20);
     }},
    {[](const RiskInputs& x) { return x.ma20 > 0 && x.close > x.ma20 && x.ma5 >= x.ma20; },
     "trend", "low", "buy", 10, [](const RiskInputs& x) {
       return "价格站上MA20且短期均线保持强势，MA5 " + f2(x.ma5) + " / MA20 " + f2(x.ma20);
     }},
};
const RiskRule kMa60Rules[] = {
    {[](const RiskInputs& x) { return x.ma60 > 0 && x.close < x.ma60; }, "trend", "medium", "sell",
     14, [](const RiskInputs& x) { return "收盘价低于MA60，中期趋势偏弱，MA60 " + f2(x.ma60); }},
    {[](const RiskInputs& x) { return x.ma60 > 0 && x.ma20 >= x.ma60 && x.close >= x.ma20; },
     "trend", "low", "buy", 8,
     [](const RiskInputs&) { return std::string("MA20位于MA60上方，中期趋势未破坏"); }},
};
const RiskRule kMacdRules[] = {
    {[](const RiskInputs& x) { return x.prev_dif >= x.prev_dea && x.dif < x.dea; }, "macd", "high",
     "sell", 22,
     [](const RiskInputs& x) { return "MACD死叉，DIF " + f4(x.dif) + " / DEA " + f4(x.dea); }},
    {[](const RiskInputs& x) { return x.dif < x.dea && x.hist < 0 && x.hist < x.prev_hist; },
     "macd", "medium", "sell", 15,
     [](const RiskInputs& x) { return "MACD绿柱扩大，动能继续转弱，柱值 " + f4(x.hist); }},
    {[](const RiskInputs& x) { return x.prev_dif <= x.prev_dea && x.dif > x.dea; }, "macd", "low",
     "buy", 15,
     [](const RiskInputs& x) { return "MACD金叉，DIF " + f4(x.dif) + " / DEA " + f4(x.dea); }},
    {[](const RiskInputs& x) { return x.dif > x.dea && x.hist > 0 && x.hist >= x.prev_hist; },
     "macd", "low", "buy", 9,
     [](const RiskInputs&) { return std::string("MACD红柱维持，趋势动能偏强"); }},
};
const RiskRule kKdjRules[] = {
    {[](const RiskInputs& x) { return x.prev_k >= x.prev_d && x.k < x.d; }, "kdj", "medium",
     "sell", 16,
     [](const RiskInputs& x) { return "KDJ死叉，K " + f2(x.k) + " / D " + f2(x.d); }},
    {[](const RiskInputs& x) { return x.k < x.d && x.k < 45; }, "kdj", "medium", "sell", 10,
     [](const RiskInputs& x) { return "KDJ处于弱势区，K " + f2(x.k) + " / D " + f2(x.d); }},
    {[](const RiskInputs& x) { return x.prev_k <= x.prev_d && x.k > x.d; }, "kdj", "low", "buy",
     12, [](const RiskInputs& x) { return "KDJ金叉，K " + f2(x.k) + " / D " + f2(x.d); }},
};
const RiskRule kVolumeRules[] = {
    {[](const RiskInputs& x) {
       return x.prev_close > 0 && x.close < x.prev_close && x.volume_ratio >= 1.5;
     },
     "volume", "high", "sell", 18,
     [](const RiskInputs& x) { return "放量下跌，量比20日均量 " + f2(x.volume_ratio) + " 倍"; }},
    {[](const RiskInputs& x) {
       return x.prev_close > 0 && x.close > x.prev_close && x.volume_ratio >= 1.2;
     },
     "volume", "low", "buy", 12,
     [](const RiskInputs& x) { return "量价齐升，量比20日均量 " + f2(x.volume_ratio) + " 倍"; }},
};
const RiskRule kMomentumRules[] = {
    {[](const RiskInputs& x) { return x.drawdown20 && *x.drawdown20 <= -10; }, "momentum",
     "medium", "sell", 14,
     [](const RiskInputs& x) { return "较20日高点回撤 " + f2(std::fabs(*x.drawdown20)) + "%"; }},
    {[](const RiskInputs& x) {
       return x.return20 && *x.return20 >= 5 && (!x.drawdown20 || *x.drawdown20 > -6);
     },
     "momentum", "low", "buy", 8,
     [](const RiskInputs& x) { return "20日涨幅 " + f2(*x.return20) + "%，趋势延续"; }},
};
const RiskRule kWilliamsRules[] = {
    {[](const RiskInputs& x) { return x.wr <= -80; }, "wr", "medium", "sell", 10,
     [](const RiskInputs& x) { return "W&R进入弱势区 " + f2(x.wr); }},
    {[](const RiskInputs& x) { return x.wr >= -20 && x.wr < x.prev_wr; }, "wr", "medium", "sell", 8,
     [](const RiskInputs& x) { return "W&R高位回落 " + f2(x.wr); }},
    {[](const RiskInputs& x) { return x.wr > -80 && x.wr < -20; }, "wr", "low", "hold", 0,
     [](const RiskInputs& x) { return "W&R位于常态区 " + f2(x.wr); }},
};

// The groups in the order they are applied; at most one row of each fires.
const std::array<std::span<const RiskRule>, 7> kRuleGroups = {
    kMa20Rules, kMa60Rules, kMacdRules, kKdjRules, kVolumeRules, kMomentumRules, kWilliamsRules};

struct VerdictRow {
  bool (*when)(int score, int sell, int buy);
  const char* level;
  const char* side;  // nullptr: "sell" when sell >= buy, else "hold"
};
const VerdictRow kVerdictRows[] = {
    {[](int score, int, int) { return score >= 60; }, "high", "sell"},
    {[](int score, int, int) { return score >= 35; }, "medium", nullptr},
    {[](int, int sell, int buy) { return buy >= 35 && sell < 30; }, "low", "buy"},
    {[](int, int, int) { return true; }, "low", "hold"},
};

struct TrendRow {
  bool (*when)(const RiskVerdict&);
  const char* trend_state;
  const char* summary;
};
const TrendRow kTrendRows[] = {
    {[](const RiskVerdict& v) { return v.level == "high"; }, "bearish",
     "技术面触发高风险，优先核对卖出信号与持仓计划"},
    {[](const RiskVerdict& v) { return v.level == "medium"; }, "weak",
     "技术面存在转弱或量能异常，需要复核"},
    {[](const RiskVerdict& v) { return v.signal_side == "buy"; }, "bullish",
     "技术面偏强，但仍需结合仓位和计划确认"},
    {[](const RiskVerdict&) { return true; }, "neutral", "技术面未触发明显风险"},
};

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

Json rounded_or_null(std::optional<double> v, int decimals) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return round_half_even(*v, decimals);
}

Json unavailable_snapshot(std::string_view code) {
  Json out = Json::object();
  out["available"] = false;
  out["code"] = code;
  out["date"] = "";
  out["level"] = "unknown";
  out["score"] = 0;
  out["signalSide"] = "hold";
  out["trendState"] = "data_pending";
  out["summary"] = kUnavailableSummary;
  out["indicators"] = Json::object();
  out["evidence"] = Json::array();
  return out;
}

// Bar columns as the rules see them: closes default to 0, highs and lows to the bar's close.
struct PriceColumns {
  std::vector<double> closes, highs, lows;
};

PriceColumns price_columns(const strategy::PreparedBars& bars) {
  PriceColumns c;
  const auto closes = bars.column(strategy::BarField::close);
  const auto highs = bars.column(strategy::BarField::high);
  const auto lows = bars.column(strategy::BarField::low);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double close = finite_or_zero(closes[i]);
    c.closes.push_back(close);
    c.highs.push_back(std::isfinite(highs[i]) ? highs[i] : close);
    c.lows.push_back(std::isfinite(lows[i]) ? lows[i] : close);
  }
  return c;
}

// Everything the rules and the indicator map read, computed once over all bars.
struct RiskSeries {
  const strategy::PreparedBars& bars;
  std::size_t last;
  PriceColumns columns;
  MacdSeries macd;
  KdjSeries kdj;
  std::vector<double> wr;
  double high20 = 0.0;
  double low20 = 0.0;
  std::optional<double> return20;    // per cent
  std::optional<double> drawdown20;  // per cent below high20; missing unless high20 > 0

  explicit RiskSeries(const strategy::PreparedBars& prepared)
      : bars(prepared), last(prepared.size() - 1), columns(price_columns(prepared)) {
    macd = technical_macd(columns.closes);
    kdj = technical_kdj(columns.highs, columns.lows, columns.closes);
    wr = technical_wr(columns.highs, columns.lows, columns.closes);
    const std::size_t first = bars.size() - std::min(bars.size(), kRangeWindowBars);
    high20 = *std::max_element(columns.highs.begin() + first, columns.highs.end());
    low20 = *std::min_element(columns.lows.begin() + first, columns.lows.end());
    return20 = field(BarField::return_20);
    if (return20) *return20 *= 100.0;
    if (high20 > 0) drawdown20 = (close() / high20 - 1.0) * 100.0;
    if (drawdown20 && !std::isfinite(*drawdown20)) drawdown20.reset();
  }

  double close() const { return columns.closes[last]; }
  std::optional<double> field(BarField f) const { return bars.value(f, last); }
};

RiskInputs rule_inputs(const RiskSeries& s) {
  const std::size_t last = s.last;
  RiskInputs x;
  x.close = s.close();
  x.prev_close = s.columns.closes[last - 1];
  x.ma5 = s.field(BarField::ma5).value_or(0.0);
  x.ma20 = s.field(BarField::ma20).value_or(0.0);
  x.ma60 = s.field(BarField::ma60).value_or(0.0);
  x.volume_ratio = s.field(BarField::volume_ratio_20).value_or(0.0);
  x.dif = finite_or_zero(s.macd.dif[last]);
  x.dea = finite_or_zero(s.macd.dea[last]);
  x.hist = finite_or_zero(s.macd.hist[last]);
  x.prev_dif = finite_or_zero(s.macd.dif[last - 1]);
  x.prev_dea = finite_or_zero(s.macd.dea[last - 1]);
  x.prev_hist = finite_or_zero(s.macd.hist[last - 1]);
  x.k = finite_or_zero(s.kdj.k[last]);
  x.d = finite_or_zero(s.kdj.d[last]);
  x.prev_k = finite_or_zero(s.kdj.k[last - 1]);
  x.prev_d = finite_or_zero(s.kdj.d[last - 1]);
  x.wr = finite_or_zero(s.wr[last]);
  x.prev_wr = finite_or_zero(s.wr[last - 1]);
  x.drawdown20 = s.drawdown20;
  x.return20 = s.return20;
  return x;
}

Json indicator_map(const RiskSeries& s) {
  const std::size_t last = s.last;
  Json m = Json::object();
  m["close"] = rounded_or_null(s.close(), 4);
  m["ma5"] = rounded_or_null(s.field(BarField::ma5), 4);
  m["ma10"] = rounded_or_null(s.field(BarField::ma10), 4);
  m["ma20"] = rounded_or_null(s.field(BarField::ma20), 4);
  m["ma60"] = rounded_or_null(s.field(BarField::ma60), 4);
  m["macdDif"] = rounded_or_null(s.macd.dif[last], 4);
  m["macdDea"] = rounded_or_null(s.macd.dea[last], 4);
  m["macdHist"] = rounded_or_null(s.macd.hist[last], 4);
  m["kdjK"] = rounded_or_null(s.kdj.k[last], 2);
  m["kdjD"] = rounded_or_null(s.kdj.d[last], 2);
  m["kdjJ"] = rounded_or_null(s.kdj.j[last], 2);
  m["wr14"] = rounded_or_null(s.wr[last], 2);
  m["volumeRatio20"] = rounded_or_null(s.field(BarField::volume_ratio_20), 2);
  m["return20Pct"] = rounded_or_null(s.return20, 2);
  m["drawdown20Pct"] = rounded_or_null(s.drawdown20, 2);
  m["range20Low"] = rounded_or_null(s.low20, 4);
  m["range20High"] = rounded_or_null(s.high20, 4);
  return m;
}

struct Evidence {
  Json rows = Json::array();  // at most kMaxRiskEvidenceRows
  int sell_sum = 0;
  int buy_sum = 0;
};

// The first matching row of each group, in group order.
Evidence collect_evidence(const RiskInputs& inputs) {
  Evidence evidence;
  for (const std::span<const RiskRule> group : kRuleGroups) {
    for (const RiskRule& rule : group) {
      if (!rule.when(inputs)) continue;
      const int score = std::clamp(rule.score, 0, kMaxScore);
      if (std::string_view(rule.side) == "sell") evidence.sell_sum += score;
      if (std::string_view(rule.side) == "buy") evidence.buy_sum += score;
      if (evidence.rows.size() < kMaxRiskEvidenceRows) {
        evidence.rows.push_back(Json{{"type", rule.type},
                                     {"level", rule.level},
                                     {"side", rule.side},
                                     {"text", rule.text(inputs)},
                                     {"score", score}});
      }
      break;
    }
  }
  return evidence;
}

}  // namespace

RiskVerdict risk_verdict(int sell_sum, int buy_sum) {
  RiskVerdict v;
  const double offset = std::min(kMaxBuyOffset, buy_sum * kBuyOffsetRate);
  const double raw = round_half_even(sell_sum - offset, 0);
  v.score = static_cast<int>(std::clamp(raw, 0.0, static_cast<double>(kMaxScore)));
  for (const VerdictRow& row : kVerdictRows) {
    if (!row.when(v.score, sell_sum, buy_sum)) continue;
    v.level = row.level;
    v.signal_side = row.side ? row.side : (sell_sum >= buy_sum ? "sell" : "hold");
    break;
  }
  for (const TrendRow& row : kTrendRows) {
    if (!row.when(v)) continue;
    v.trend_state = row.trend_state;
    v.summary = row.summary;
    break;
  }
  return v;
}

Json position_technical_risk_snapshot(std::string_view code,
                                      std::vector<warehouse::StoredBar> bars) {
  if (bars.size() < kMinRiskBars) return unavailable_snapshot(code);
  const std::string date = bars.back().date;
  const strategy::PreparedBars prepared = strategy::prepare_bars(bars);
  const RiskSeries series(prepared);
  const RiskInputs inputs = rule_inputs(series);

  Evidence evidence = collect_evidence(inputs);
  const RiskVerdict verdict = risk_verdict(evidence.sell_sum, evidence.buy_sum);

  Json out = Json::object();
  out["available"] = true;
  out["code"] = code;
  out["date"] = date;
  out["level"] = verdict.level;
  out["score"] = verdict.score;
  out["signalSide"] = verdict.signal_side;
  out["trendState"] = verdict.trend_state;
  out["summary"] = verdict.summary;
  out["sellScore"] = std::clamp(evidence.sell_sum, 0, kMaxScore);
  out["buyScore"] = std::clamp(evidence.buy_sum, 0, kMaxScore);
  out["indicators"] = indicator_map(series);
  out["evidence"] = std::move(evidence.rows);
  return out;
}

}  // namespace quorvane::quant::portfolio
