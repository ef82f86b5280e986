#include "quant/backtest/execution_rules.h"

#include <algorithm>
#include <cmath>

#include "common/json_reading.h"
#include "common/numbers.h"

namespace quorvane::quant::backtest {

RiskSettings risk_settings_of(const Json& risk) {
  RiskSettings settings;
  settings.position_ratio = number_field(risk, "positionRatio", kDefaultPositionRatio);
  settings.slippage_bps = whole_number(number_field(risk, "slippageBps", kDefaultSlippageBps));
  settings.max_positions = whole_number(number_field(risk, "maxPositions", kDefaultMaxPositions));
  settings.fees = fee_rates_of(risk);
  return settings;
}

double buy_fill_price(double open, long long slippage_bps) {
  return open * (1.0 + static_cast<double>(slippage_bps) / kBasisPointsPerUnit);
}

double sell_fill_price(double open, long long slippage_bps) {
  return open * (1.0 - static_cast<double>(slippage_bps) / kBasisPointsPerUnit);
}

long long affordable_lot_shares(double budget, double price) {
  if (!(price > 0.0) || !(budget > 0.0)) return 0;
  const double lots = std::floor(budget / price / static_cast<double>(kSharesPerLot));
  if (!std::isfinite(lots)) return 0;
  return static_cast<long long>(std::min(lots, kMaxLotsPerOrder)) * kSharesPerLot;
}

std::optional<Fill> plan_buy(double cash, double position_ratio, double open,
                             const RiskSettings& risk) {
  Fill fill;
  fill.price = buy_fill_price(open, risk.slippage_bps);
  fill.quantity = affordable_lot_shares(cash * position_ratio, fill.price);
  if (fill.quantity < kSharesPerLot) return std::nullopt;
  fill.amount = static_cast<double>(fill.quantity) * fill.price;
  fill.fee = trade_fee(TradeSide::buy, fill.amount, risk.fees);
  if (fill.amount + fill.fee > cash) return std::nullopt;
  return fill;
}

namespace {

Fill priced_fill(TradeSide side, long long quantity, double price, const FeeRates& fees) {
  Fill fill;
  fill.quantity = quantity;
  fill.price = price;
  fill.amount = static_cast<double>(quantity) * price;
  fill.fee = trade_fee(side, fill.amount, fees);
  return fill;
}

}  // namespace

Fill plan_sell(long long quantity, double open, long long slippage_bps, const FeeRates& fees) {
  return priced_fill(TradeSide::sell, quantity, sell_fill_price(open, slippage_bps), fees);
}

Fill resized_buy(const Fill& fill, long long quantity, const FeeRates& fees) {
  return priced_fill(TradeSide::buy, quantity, fill.price, fees);
}

double sold_share_of_cost(double cost, long long sold, long long held) {
  if (sold >= held) return cost;
  return cost * static_cast<double>(sold) / static_cast<double>(held);
}

TradeRecord trade_record(const std::string& date, TradeSide side, const Fill& fill,
                         std::optional<double> pnl, std::string reason) {
  TradeRecord record;
  record.date = date;
  record.side = side == TradeSide::buy ? "buy" : "sell";
  record.price = round_half_even(fill.price, 4);
  record.quantity = fill.quantity;
  record.amount = round_half_even(fill.amount, 2);
  record.fee = round_half_even(fill.fee, 2);
  if (pnl) record.pnl = round_half_even(*pnl, 2);
  record.reason = std::move(reason);
  return record;
}

}  // namespace quorvane::quant::backtest
