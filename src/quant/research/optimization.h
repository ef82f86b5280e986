// Parameter optimisation: a bounded grid of parameter values, one backtest per combination on a
// modified copy of the strategy, scored, ranked, and the best one validated walk-forward.
// Nothing is stored; the stored strategy is untouched.
#pragma once
#include <cstddef>
#include <string_view>

#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/research/research_options.h"

namespace quorvane::quant::research {

inline constexpr std::size_t kReportedTrials = 30;
inline constexpr std::size_t kReportedErrors = 12;
inline constexpr const char* kOptimizationNote =
    "参数优化仅使用本地SQLite日K即时计算，不会修改原策略，也不会写入历史回测记录。";

// The optimisation result. Reads on the context's connection (the caller holds the snapshot);
// the trials share one load of their bars and run on up to the context's threads while the
// calling thread reads the validation's bars; the validation's two periods run side by side.
// The document does not depend on the thread count. Reports the stages "stocks" (the trials'
// shared load) and "trials". Throws for an unknown strategy, a combination that makes the
// strategy invalid and the "cancelled" Error; per-trial failures become error items.
Json optimize_strategy_parameters(const backtest::RunContext& context,
                                  std::string_view strategy_id,
                                  const OptimizationOptions& options);

}  // namespace quorvane::quant::research
