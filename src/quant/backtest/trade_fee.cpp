#include "quant/backtest/trade_fee.h"

#include <algorithm>

#include "common/json_reading.h"

namespace quorvane::quant::backtest {

FeeRates fee_rates_of(const Json& risk) {
  return FeeRates{number_field(risk, "commissionRate", kDefaultCommissionRate),
                  number_field(risk, "stampTaxRate", kDefaultStampTaxRate)};
}

double trade_fee(TradeSide side, double amount, const FeeRates& rates) {
  const double commission = std::max(kMinimumCommissionYuan, amount * rates.commission_rate);
  const double transfer = amount * kTransferFeeRate;
  const double stamp = side == TradeSide::sell ? amount * rates.stamp_tax_rate : 0.0;
  return commission + transfer + stamp;
}

}  // namespace quorvane::quant::backtest
