// The single-stock backtest: one stored strategy version over one stock's stored daily bars, with
// its metrics, the buy-and-hold benchmark and a stored run record.
#pragma once
#include <string_view>

#include "common/json.h"
#include "quant/backtest/research_context.h"

namespace quorvane::quant::backtest {

inline constexpr std::size_t kMinimumBacktestBars = 30;
inline constexpr const char* kTooFewBarsMessage = "本地K线不足，至少需要30根日K线";

// Looks up the strategy's current version and runs it, stored unless options.persist is false.
Json run_stock_backtest(const ResearchContext& context, std::string_view strategy_id,
                        const Json& code, const Json& options);

// The engine over an in-memory StrategyRecord. Options read: startDate|start_date,
// endDate|end_date, initialCash. Returns the BacktestResult, or {ok:false, error, bars} with
// fewer than 30 bars. Throws for an invalid code or a database failure.
Json run_stock_backtest_with_strategy(const ResearchContext& context, const Json& strategy,
                                      const Json& code, const Json& options, bool persist);

}  // namespace quorvane::quant::backtest
