// The overfitting label of a walk-forward validation: training result against test result.
#pragma once
#include "common/json.h"

namespace quorvane::quant::backtest {

// OverfitRisk: level ("unknown", "low", "medium", "high"), label, detail.
Json overfit_risk_label(const Json& train_result, const Json& test_result);

}  // namespace quorvane::quant::backtest
