// Summary figures of an equity curve and its trades, and the maximum drawdown of a series.
#pragma once
#include <span>
#include <vector>

#include "common/json.h"
#include "quant/backtest/backtest_records.h"

namespace quorvane::quant::backtest {

inline constexpr double kCalendarDaysPerYear = 365.0;
inline constexpr double kTradingPeriodsPerYear = 252.0;
inline constexpr double kProfitFactorCap = 99.0;

struct BacktestMetrics {
  double annualized_return_pct = 0.0;  // 2 decimals
  double sharpe = 0.0;                 // 2 decimals
  double profit_factor = 0.0;          // 2 decimals
  double exposure_pct = 0.0;           // 2 decimals
};

BacktestMetrics backtest_metrics(std::span<const EquityPoint> points, double initial_cash,
                                 std::span<const TradeRecord> trades);

// Largest fall from a running peak, as a fraction (0.25 = 25 %); 0.0 for a never-falling series.
double max_drawdown(std::span<const double> values);
double max_drawdown_of(std::span<const EquityPoint> points);

}  // namespace quorvane::quant::backtest

namespace quorvane::quant::backtest {

// Appends annualizedReturnPct, sharpe, profitFactor and exposurePct in this order.
void add_metrics_json(Json& result, const BacktestMetrics& metrics);

}  // namespace quorvane::quant::backtest
