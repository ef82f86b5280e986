#include "quant/signals/signal_performance.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "quant/db/transaction.h"
#include "quant/signals/signal_options.h"
#include "quant/signals/signal_store.h"
#include "quant/warehouse/bar_column_store.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::signals {
namespace {

// The positive values of one price over the window.
std::vector<double> positive(std::span<const double> window) {
  std::vector<double> values;
  for (const double price : window) {
    if (price > 0.0) values.push_back(price);
  }
  return values;
}

struct Excursion {
  double highest = 0.0;
  double lowest = 0.0;
};

Excursion excursion(std::span<const double> window_highs, std::span<const double> window_lows,
                    const std::vector<double>& closes) {
  std::vector<double> highs = positive(window_highs);
  std::vector<double> lows = positive(window_lows);
  if (highs.empty()) highs = closes;
  if (lows.empty()) lows = closes;
  return {*std::max_element(highs.begin(), highs.end()), *std::min_element(lows.begin(), lows.end())};
}

double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

// The horizon summary over the outcomes of that horizon.
Json horizon_summary(int horizon, const std::vector<const SignalOutcome*>& outcomes) {
  Json summary = Json{{"horizon", horizon}, {"sampleCount", outcomes.size()}};
  std::vector<double> direction, returns, mfe, mae;
  long long hits = 0;
  for (const SignalOutcome* outcome : outcomes) {
    hits += outcome->hit ? 1 : 0;
    direction.push_back(outcome->direction_return_pct);
    returns.push_back(outcome->return_pct);
    mfe.push_back(outcome->mfe_pct);
    mae.push_back(outcome->mae_pct);
  }
  const bool any = !outcomes.empty();
  const auto average = [any](const std::vector<double>& values) {
    return any ? round_half_even(mean(values), 2) : 0.0;
  };
  summary["hitRatePct"] =
      any ? round_half_even(static_cast<double>(hits) / static_cast<double>(outcomes.size()) * 100.0, 2)
          : 0.0;
  summary["avgDirectionReturnPct"] = average(direction);
  summary["avgReturnPct"] = average(returns);
  summary["avgMfePct"] = average(mfe);
  summary["avgMaePct"] = average(mae);
  return summary;
}

// Outcomes per signal, in horizon order; each stock's history is loaded once.
std::vector<std::vector<SignalOutcome>> evaluate(const db::Connection& connection,
                                                 const Json& signals,
                                                 const std::vector<int>& horizons) {
  std::map<std::string, std::vector<std::size_t>> by_code;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    by_code[text_form(signals[i]["code"])].push_back(i);
  }
  std::vector<std::vector<SignalOutcome>> outcomes(signals.size());
  warehouse::StockBarReader reader(connection);
  for (const auto& [code, indexes] : by_code) {
    const warehouse::BarColumns bars = reader.read(warehouse::normalize_code(code));
    for (const std::size_t i : indexes) {
      const std::string side = text_form(signals[i]["side"]);
      const std::string date = text_form(signals[i]["date"]);
      for (const int horizon : horizons) {
        if (auto outcome = signal_outcome_for_horizon(side, date, bars, horizon)) {
          outcomes[i].push_back(std::move(*outcome));
        }
      }
    }
  }
  return outcomes;
}

}  // namespace

Json SignalOutcome::to_json() const {
  return Json{{"horizon", horizon},
              {"date", date},
              {"entryClose", entry_close},
              {"exitClose", exit_close},
              {"returnPct", return_pct},
              {"directionReturnPct", direction_return_pct},
              {"mfePct", mfe_pct},
              {"maePct", mae_pct},
              {"hit", hit}};
}

std::optional<SignalOutcome> signal_outcome_for_horizon(std::string_view side,
                                                        std::string_view signal_date,
                                                        const warehouse::BarColumns& bars,
                                                        int horizon) {
  // The signal's date is compared as text, as stored: any text finds its place.
  const std::span<const std::int32_t> days = bars.days();
  const auto entry_day = std::partition_point(days.begin(), days.end(), [&](std::int32_t day) {
    return warehouse::date_text(day) < signal_date;
  });
  const auto entry = static_cast<std::size_t>(entry_day - days.begin());
  if (entry == bars.size() || horizon < 1 || bars.size() - entry - 1 < static_cast<std::size_t>(horizon)) {
    return std::nullopt;
  }
  const double entry_close = bars.close()[entry];
  if (!(entry_close > 0.0)) return std::nullopt;
  const std::size_t first = entry + 1;
  const auto window = static_cast<std::size_t>(horizon);
  const std::vector<double> closes = positive(bars.close().subspan(first, window));
  if (closes.empty()) return std::nullopt;

  const bool sell = side == "sell";
  const double ret = (closes.back() / entry_close - 1.0) * 100.0;
  const double direction = sell ? -ret : ret;
  const Excursion range = excursion(bars.high().subspan(first, window), bars.low().subspan(first, window), closes);
  const double mfe = sell ? (1.0 - range.lowest / entry_close) * 100.0
                          : (range.highest / entry_close - 1.0) * 100.0;
  const double mae = sell ? (1.0 - range.highest / entry_close) * 100.0
                          : (range.lowest / entry_close - 1.0) * 100.0;
  SignalOutcome outcome;
  outcome.horizon = horizon;
  outcome.date = bars.date(first + window - 1);
  outcome.entry_close = round_half_even(entry_close, 4);
  outcome.exit_close = round_half_even(closes.back(), 4);
  outcome.return_pct = round_half_even(ret, 2);
  outcome.direction_return_pct = round_half_even(direction, 2);
  outcome.mfe_pct = round_half_even(mfe, 2);
  outcome.mae_pct = round_half_even(mae, 2);
  outcome.hit = direction > 0.0;
  return outcome;
}

Json signal_rows_for_outcomes(const db::Connection& connection, std::string_view strategy_id,
                              long long limit, std::string_view today) {
  const long long rows = std::clamp(limit, 1LL, kMaxOutcomeSignals);
  return latest_signals(connection, rows, strategy_id, Json::array({"buy", "sell"}), today);
}

Json signal_performance_summary(const db::Connection& connection, std::string_view strategy_id,
                                const PerformanceOptions& read, std::string_view today) {
  db::Transaction snapshot(connection, db::Transaction::Mode::deferred);
  const Json signals = signal_rows_for_outcomes(connection, strategy_id, read.limit, today);
  const std::vector<std::vector<SignalOutcome>> outcomes = evaluate(connection, signals, read.horizons);
  snapshot.commit();

  std::map<int, std::vector<const SignalOutcome*>> by_horizon;
  Json rows = Json::array();
  long long evaluated = 0;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (outcomes[i].empty()) continue;
    ++evaluated;
    Json outcome_list = Json::array();
    for (const SignalOutcome& outcome : outcomes[i]) {
      by_horizon[outcome.horizon].push_back(&outcome);
      outcome_list.push_back(outcome.to_json());
    }
    if (rows.size() < kMaxPerformanceRows) {
      Json row = signals[i];
      row["outcomes"] = std::move(outcome_list);
      rows.push_back(std::move(row));
    }
  }
  Json summary = Json::array();
  for (const int horizon : read.horizons) summary.push_back(horizon_summary(horizon, by_horizon[horizon]));

  Json result = Json::object();
  result["ok"] = true;
  result["strategyId"] = std::string(strategy_id);
  result["horizons"] = read.horizons;
  result["signalCount"] = signals.size();
  result["evaluatedCount"] = evaluated;
  result["skippedCount"] = static_cast<long long>(signals.size()) - evaluated;
  result["summary"] = std::move(summary);
  result["rows"] = std::move(rows);
  result["note"] = kPerformanceNote;
  return result;
}

}  // namespace quorvane::quant::signals
