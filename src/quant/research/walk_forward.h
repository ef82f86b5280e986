// Walk-forward validation: the same backtest on a training period and on the later test period
// of the local trading calendar, compared and labelled for overfitting. Nothing is stored.
#pragma once
#include <string_view>

#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/research/date_split.h"
#include "quant/research/research_options.h"

namespace quorvane::quant::research {

// The split of the stored "qfq" calendar under the options' bounds, split date and train ratio.
DateSplit date_split(const db::Connection& connection, const ValidationOptions& options);

// The validation result. Reads on the context's connection (the caller holds the snapshot);
// the two periods' backtests run on up to the context's threads.
// Throws for an unknown strategy, an invalid parameter set, a calendar of fewer than 60 dates in
// range, or a missing or invalid code in the stock scope.
Json validate_strategy(const backtest::RunContext& context, std::string_view strategy_id,
                       const ValidationOptions& options);

}  // namespace quorvane::quant::research
