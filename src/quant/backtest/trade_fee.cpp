#include "quant/backtest/trade_fee.h"

#include <algorithm>
#include <array>

#include "common/json_reading.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {

namespace {

constexpr std::array<StampTaxRow, 2> kStampTaxSchedule = {{
    {"1990-01-01", 0.001},
    {"2023-08-28", 0.0005},
}};

}  // namespace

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

std::span<const StampTaxRow> stamp_tax_schedule() { return kStampTaxSchedule; }

double scheduled_stamp_tax_rate(std::int32_t day) {
  double rate = kStampTaxSchedule.front().rate;
  for (const StampTaxRow& row : kStampTaxSchedule) {
    const std::optional<std::int32_t> from = warehouse::day_number(row.from_date);
    if (from && day >= *from) rate = row.rate;
  }
  return rate;
}

}  // namespace quorvane::quant::backtest
