// The optimisation objective: one score per backtest result.
#pragma once
#include <string_view>

#include "common/json.h"

namespace quorvane::quant::backtest {

inline constexpr double kFailedBacktestScore = -9999.0;

// Score of a result under "return", "drawdown" or "balanced" (any other text), 4 decimals.
double backtest_score(const Json& result, std::string_view objective);

}  // namespace quorvane::quant::backtest
