// Reading a page's options document into the engines' typed options, by the tolerant rules the
// pages rely on: a missing key or a value of the wrong kind takes the default, numbers may come
// as text, whole numbers lose their fraction, and bounds are clamped rather than refused.
// Reading throws only for an initialCash above backtest::kMaxInitialCash; codes and dates are
// checked by the runs that use them.
#pragma once
#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/research/research_options.h"

namespace quorvane::quant {

// startDate|start_date, endDate|end_date (first truthy key, as text), initialCash, persist,
// executionRules, maxVolumeShare.
backtest::StockBacktestOptions read_stock_backtest_options(const Json& options);

// codes, maxSymbols, startDate, endDate, initialCash, maxPositions, positionRatio, persist,
// executionRules, maxVolumeShare.
backtest::MarketBacktestOptions read_market_backtest_options(const Json& options);

// scope, code|symbol, startDate|start_date, endDate|end_date, splitDate, trainRatio, params, and
// the period backtests' codes (a list), maxSymbols (default 80), initialCash, maxPositions,
// positionRatio, executionRules and maxVolumeShare.
research::ValidationOptions read_validation_options(const Json& options);

// grid, maxTrials, objective, and the validation's options with maxSymbols defaulting to 60, from
// which the trials' backtest options are read as well.
research::OptimizationOptions read_optimization_options(const Json& options);

}  // namespace quorvane::quant
