#include "quant/research/scores.h"

#include <algorithm>
#include <cmath>

#include "common/numbers.h"

namespace quorvane::quant::research {

using backtest::BacktestFigures;
using backtest::BacktestResult;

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

// A reported figure as the scores read it: non-finite values count as 0.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

ScoreInputs score_inputs(const BacktestFigures& f) {
  return ScoreInputs{
      finite_or_zero(f.total_return_pct),
      finite_or_zero(f.excess_return_pct),
      std::fabs(finite_or_zero(f.max_drawdown_pct)),
      finite_or_zero(f.sharpe),
      std::min(finite_or_zero(f.profit_factor), kProfitFactorScoreCap),
      static_cast<double>(f.closed_trade_count),
      static_cast<double>(f.traded_symbol_count),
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

double backtest_score(const BacktestResult& result, std::string_view objective) {
  if (!result.ok) return kFailedBacktestScore;
  const ScoreInputs in = score_inputs(result.figures);
  double score = objective_score(in, objective);
  if (in.closed_trades < kWantedCount) {
    score -= kClosedTradePenalty * (kWantedCount - in.closed_trades);
  }
  if (result.market && in.traded_symbols < kWantedCount) {
    score -= kTradedSymbolPenalty * (kWantedCount - in.traded_symbols);
  }
  return round_half_even(score, 4);
}

namespace {

// Figures of the pair; returns in per cent, drawdowns absolute.
struct PairFigures {
  double train_return;
  double test_return;
  double train_drawdown;
  double test_drawdown;
  double train_closed;
  double test_closed;
  double decay() const { return test_return - train_return; }
};

struct RiskRule {
  bool (*applies)(const PairFigures&);
  const char* level;
  const char* label;
  const char* detail;
};

// First matching rule wins; the last one always applies.
const RiskRule kRiskRules[] = {
    {[](const PairFigures& f) { return f.train_return > 8 && f.test_return < 0; }, "high",
     "过拟合风险高", "训练段收益为正，但样本外转负，不能直接采用。"},
    {[](const PairFigures& f) {
       return f.decay() < -18 || (f.train_closed >= 4 && f.test_closed <= 1);
     },
     "high", "过拟合风险高", "样本外收益或交易触发明显衰减，需要扩大样本重新验证。"},
    {[](const PairFigures& f) {
       return f.test_drawdown > std::max(18.0, 1.5 * f.train_drawdown);
     },
     "medium", "过拟合风险中", "样本外回撤明显抬升，需降低仓位或收紧风控。"},
    {[](const PairFigures& f) {
       return f.test_return >= 0 && f.decay() > -12 && f.test_closed >= 2;
     },
     "low", "过拟合风险低", "样本外仍有交易和正向表现，但仍需结合更大股票池复核。"},
    {[](const PairFigures&) { return true; }, "medium", "过拟合风险中",
     "样本外没有明显失效，但交易样本仍不充分。"},
};

Json risk_json(const char* level, const char* label, const char* detail) {
  return Json{{"level", level}, {"label", label}, {"detail", detail}};
}

}  // namespace

Json overfit_risk_label(const BacktestResult& train, const BacktestResult& test) {
  if (!train.ok || !test.ok) {
    return risk_json("unknown", "样本不足", "训练段或验证段没有形成有效回测。");
  }
  const PairFigures figures{
      finite_or_zero(train.figures.total_return_pct),
      finite_or_zero(test.figures.total_return_pct),
      std::fabs(finite_or_zero(train.figures.max_drawdown_pct)),
      std::fabs(finite_or_zero(test.figures.max_drawdown_pct)),
      static_cast<double>(train.figures.closed_trade_count),
      static_cast<double>(test.figures.closed_trade_count),
  };
  for (const RiskRule& rule : kRiskRules) {
    if (rule.applies(figures)) return risk_json(rule.level, rule.label, rule.detail);
  }
  return nullptr;  // unreachable: the last rule always applies
}

}  // namespace quorvane::quant::research
