// The fee of one fill, shared by every backtest: a commission with a minimum, a transfer fee, and a
// stamp tax on sells.
#pragma once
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

}  // namespace quorvane::quant::backtest
