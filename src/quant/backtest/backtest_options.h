// Options shared by the backtest and research operations.
#pragma once
#include "common/json.h"

namespace quorvane::quant::backtest {

inline constexpr double kDefaultInitialCash = 100000.0;
inline constexpr double kMinimumInitialCash = 1.0;

// `initialCash`: a finite number (default 100000), at least 1.0.
double initial_cash_option(const Json& options);

// A run is stored unless `persist` holds the JSON value false.
bool persist_option(const Json& options);

// `key` read as a whole number (fraction cut off), default when unreadable, clamped.
long long clamped_whole_option(const Json& options, std::string_view key, double fallback,
                               long long low, long long high);

}  // namespace quorvane::quant::backtest
