// The fee of one fill, shared by every backtest: a commission with a minimum, a transfer fee, and a
// stamp tax on sells.
#pragma once
#include <cstdint>
#include <span>

#include "common/json.h"

namespace quorvane::quant::backtest {

enum class TradeSide { buy, sell };

inline constexpr double kMinimumCommissionYuan = 5.0;
inline constexpr double kTransferFeeRate = 1e-05;
inline constexpr double kDefaultCommissionRate = 0.0003;
inline constexpr double kDefaultStampTaxRate = 0.001;

struct FeeRates {
  double commission_rate = kDefaultCommissionRate;
  double stamp_tax_rate = kDefaultStampTaxRate;
};

// The rates of a risk block; a missing or unreadable rate takes its default.
FeeRates fee_rates_of(const Json& risk);

// Unrounded fee of a fill of `amount`.
double trade_fee(TradeSide side, double amount, const FeeRates& rates);

// One row of the stamp tax schedule of sells: `rate` from `from_date` (YYYY-MM-DD) on.
struct StampTaxRow {
  const char* from_date;
  double rate;
};

// The schedule, oldest row first. Keep it current here.
std::span<const StampTaxRow> stamp_tax_schedule();

// The scheduled rate on a day (day number of warehouse::day_number); the first row's rate
// before it.
double scheduled_stamp_tax_rate(std::int32_t day);

}  // namespace quorvane::quant::backtest
