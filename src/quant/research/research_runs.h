// What the research runs share: how many threads a run of a strategy may use, and the one
// place where a research run loads the stocks of a market backtest.
#pragma once
#include <cstddef>
#include <vector>

#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/market_backtest.h"

namespace quorvane::quant::research {

// The context's threads; 1 for an inline-script strategy, whose runs share one interpreter lock
// and gain nothing from threads.
std::size_t research_threads(const backtest::RunContext& context,
                             const strategy::StrategyRecord& strategy);

// The universe and bars of a market run under these options, read on the context's connection
// by the calling thread and prepared on the context's threads; `fields` formed up front.
backtest::MarketData load_research_market(
    const backtest::RunContext& context, const backtest::MarketBacktestOptions& options,
    const strategy::BarFieldSet& fields = strategy::all_bar_fields());

// The same for runs that differ only in their dates: each stock read once for every period.
std::vector<backtest::MarketData> load_research_market_periods(
    const backtest::RunContext& context, const backtest::MarketBacktestOptions& options,
    const std::vector<backtest::DateBounds>& periods, const strategy::BarFieldSet& fields);

}  // namespace quorvane::quant::research
