// Reading the scope, code and dates of research requests (optimisation and validation).
#pragma once
#include <string>

#include "common/json.h"

namespace quorvane::quant::backtest {

// True for the stock scope ("stock", trimmed, any case); anything else is the market scope.
bool is_stock_scope(const Json& options);
inline const char* scope_name(bool stock_scope) { return stock_scope ? "stock" : "market"; }

// The stock of the stock scope: `code`, else `symbol` (as given; normalised by the engines).
Json requested_code(const Json& options);

// A copy of the base options with startDate, endDate and persist false.
Json backtest_options_for_split(const Json& base_options, const std::string& start_date,
                                const std::string& end_date);

}  // namespace quorvane::quant::backtest
