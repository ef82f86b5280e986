// How research judges backtests: the optimisation objective's score of one result, and the
// overfitting label of a training result against its test result.
#pragma once
#include <string_view>

#include "common/json.h"
#include "quant/backtest/backtest_summary.h"

namespace quorvane::quant::research {

inline constexpr double kFailedBacktestScore = -9999.0;

// Score of a result under "return", "drawdown" or "balanced" (any other text), 4 decimals.
double backtest_score(const backtest::BacktestResult& result, std::string_view objective);

// OverfitRisk: level ("unknown", "low", "medium", "high"), label, detail.
Json overfit_risk_label(const backtest::BacktestResult& train, const backtest::BacktestResult& test);

}  // namespace quorvane::quant::research
