#include "quant/research/research_runs.h"

#include "common/json_reading.h"
#include "quant/strategy/strategy_modes.h"

namespace quorvane::quant::research {

std::size_t research_threads(const backtest::RunContext& context,
                             const strategy::StrategyRecord& strategy) {
  if (strategy::is_python_strategy(strategy.dsl)) return 1;
  return context.thread_count;
}

backtest::MarketData load_research_market(const backtest::RunContext& context,
                                          const backtest::MarketBacktestOptions& options,
                                          const strategy::BarFieldSet& fields) {
  return backtest::load_market_data(context, options, fields);
}

std::vector<backtest::MarketData> load_research_market_periods(
    const backtest::RunContext& context, const backtest::MarketBacktestOptions& options,
    const std::vector<backtest::DateBounds>& periods, const strategy::BarFieldSet& fields) {
  return backtest::load_market_periods(context, options, periods, fields);
}

}  // namespace quorvane::quant::research
