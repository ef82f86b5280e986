#include "quant/backtest/backtest_score.h"

#include <algorithm>
#include <cmath>

#include "common/numbers.h"
#include "quant/backtest/json_fields.h"

namespace quorvane::quant::backtest {

namespace {

inline constexpr double kProfitFactorScoreCap = 5.0;
inline constexpr double kWantedCount = 3.0;
inline constexpr double kClosedTradePenalty = 8.0;
inline constexpr double kTradedSymbolPenalty = 5.0;

struct ScoreInputs {
  double total_return;     // R
  double excess_return;    // E
  double drawdown;         // D, absolute
  double sharpe;           // S
  double profit_factor;    // P, capped
  double closed_trades;    // N
  double traded_symbols;   // T
};

ScoreInputs score_inputs(const Json& result) {
  return ScoreInputs{
      number_field(result, "totalReturnPct", 0.0),
      number_field(result, "excessReturnPct", 0.0),
      std::fabs(number_field(result, "maxDrawdownPct", 0.0)),
      number_field(result, "sharpe", 0.0),
      std::min(number_field(result, "profitFactor", 0.0), kProfitFactorScoreCap),
      number_field(result, "closedTradeCount", 0.0),
      number_field(result, "tradedSymbolCount", 0.0),
  };
}

double objective_score(const ScoreInputs& in, std::string_view objective) {
  const double R = in.total_return, E = in.excess_return, D = in.drawdown, S = in.sharpe,
               P = in.profit_factor;
  if (objective == "return") return R + 0.55 * E - 0.35 * D;
  if (objective == "drawdown") return 0.45 * E + 0.35 * R - 1.15 * D + 4 * S;
  return 0.45 * R + 0.85 * E - 0.7 * D + 5 * S + 1.5 * P;
}

}  // namespace

double backtest_score(const Json& result, std::string_view objective) {
  if (!is_ok_result(result)) return kFailedBacktestScore;
  const ScoreInputs in = score_inputs(result);
  double score = objective_score(in, objective);
  if (in.closed_trades < kWantedCount) {
    score -= kClosedTradePenalty * (kWantedCount - in.closed_trades);
  }
  if (text_field(result, {"scope"}) == "market" && in.traded_symbols < kWantedCount) {
    score -= kTradedSymbolPenalty * (kWantedCount - in.traded_symbols);
  }
  return round_half_even(score, 4);
}

}  // namespace quorvane::quant::backtest
