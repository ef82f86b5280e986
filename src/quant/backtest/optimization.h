// Parameter optimisation: a bounded grid of parameter values, one backtest per combination on a
// modified copy of the strategy, scored, ranked, and the best one validated walk-forward.
// Nothing is stored; the stored strategy is untouched.
#pragma once
#include <string_view>

#include "common/json.h"
#include "quant/backtest/research_context.h"

namespace quorvane::quant::backtest {

inline constexpr double kDefaultMaxTrials = 12;
inline constexpr long long kMaxTrials = 48;
inline constexpr double kDefaultOptimizationMaxSymbols = 60;
inline constexpr std::size_t kReportedTrials = 30;
inline constexpr std::size_t kReportedErrors = 12;
inline constexpr const char* kOptimizationNote =
    "参数优化仅使用本地SQLite日K即时计算，不会修改原策略，也不会写入历史回测记录。";

// The optimisation result. Throws for an unknown strategy or a combination that makes the
// strategy invalid; per-trial failures become error items.
Json optimize_strategy_parameters(const ResearchContext& context, std::string_view strategy_id,
                                  const Json& options);

}  // namespace quorvane::quant::backtest
