// Walk-forward validation: the same backtest on a training period and on the later test period
// of the local trading calendar, compared and labelled for overfitting. Nothing is stored.
#pragma once
#include <string_view>

#include "common/json.h"
#include "quant/backtest/date_split.h"
#include "quant/backtest/research_context.h"

namespace quorvane::quant::backtest {

inline constexpr double kDefaultValidationMaxSymbols = 80;

// The split of the stored "qfq" calendar under the options startDate|start_date,
// endDate|end_date, splitDate and trainRatio.
DateSplit date_split(const ResearchContext& context, const Json& options);

// The validation result. Throws for an unknown strategy, an invalid parameter set, a calendar
// of fewer than 60 dates in range, or a missing or invalid code in the stock scope.
Json validate_strategy(const ResearchContext& context, std::string_view strategy_id,
                       const Json& options);

}  // namespace quorvane::quant::backtest
