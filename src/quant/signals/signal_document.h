// The signal document of one stock: the strategy's verdict on its latest bar (buy, sell or
// hold), with confidence, evidence, the rule that invalidates it and its expiry. Pure
// computation over prepared bars; loading and storing are the caller's.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.h"
#include "quant/signals/signal_options.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_evaluation.h"
#include "quant/strategy/strategy_record.h"

namespace quorvane::quant::signals {

inline constexpr std::size_t kMinimumSignalBars = 30;
inline constexpr const char* kTooFewBarsMessage = "本地K线不足，至少需要30根日K线";
// Bars whose highest high stands in for the highest price since entry.
inline constexpr std::size_t kHighestHighBars = 20;
inline constexpr int kExpiryCalendarDays = 3;
// Confidence floor of an actionable signal, the hold factor and the ceiling.
inline constexpr double kActionableConfidenceFloor = 55.0;
inline constexpr double kHoldConfidenceFactor = 0.6;
inline constexpr double kMaxConfidence = 99.0;
// The stop used for texts when the risk block has none.
inline constexpr double kDefaultStopLossPct = 0.08;

// The inputs of one signal besides its bars.
struct SignalBasis {
  const strategy::StrategyRecord& strategy;  // the strategy's current version
  const strategy::StrategyPlan& plan;        // compiled from strategy.dsl
  std::string dataset_version;               // newest dataset version
  std::string created_at;                    // the clock read once for this signal
};

// The SignalDocument of the last prepared bar. data_quality is the BarQualityReport of the
// loaded bars. REQUIRES: bars not empty.
Json signal_document(const SignalBasis& basis, const std::string& code,
                     const strategy::PreparedBars& bars, Json data_quality,
                     const SignalOptions& options);

// {type, text}: for a buy the stop price under the close, for a sell the close to regain, for a
// hold the time limit.
Json invalidation_for_signal(std::string_view side, double close, double stop_loss_pct);

// {ok: false, error, bars}: the answer when a stock has too few bars.
Json too_few_bars(std::size_t found);

// date (YYYY-MM-DD) plus days calendar days. Throws Error for a date that does not read.
std::string add_calendar_days(const std::string& date, int days);

}  // namespace quorvane::quant::signals
