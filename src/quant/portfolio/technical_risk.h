// Technical risk snapshot of a position: indicator values, rule-group evidence, a 0..100 risk
// score with its level, suggested side and trend state. Pure computation over stored bars.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::portfolio {

// Fewer bars give the unavailable snapshot.
inline constexpr std::size_t kMinRiskBars = 30;
// Bars read per position, newest first.
inline constexpr std::size_t kMaxRiskBars = 180;
inline constexpr std::size_t kMaxRiskEvidenceRows = 8;

// Level, side, trend state and summary of a risk score.
struct RiskVerdict {
  int score = 0;  // round-half-even(sell - min(20, buy * 0.35)), clamped to 0 .. 100
  std::string level;
  std::string signal_side;
  std::string trend_state;
  std::string summary;
};

// From the raw sums of the sell and the buy evidence scores.
RiskVerdict risk_verdict(int sell_sum, int buy_sum);

// The snapshot of bars in ascending date order. A non-finite close counts as 0; a non-finite
// high or low as the bar's close.
Json position_technical_risk_snapshot(std::string_view code,
                                      std::vector<warehouse::StoredBar> bars);

}  // namespace quorvane::quant::portfolio
