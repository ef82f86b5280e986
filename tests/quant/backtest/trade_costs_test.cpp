#include <gtest/gtest.h>

#include "common/numbers.h"
#include "quant/backtest/execution_rules.h"
#include "quant/backtest/trade_fee.h"

namespace quorvane::quant::backtest {
namespace {

TEST(TradeFee, FollowsTheCommissionTransferAndStampRule) {
  struct Case {
    TradeSide side;
    double amount;
    Json risk;
    double expected;
  };
  const Case cases[] = {
      {TradeSide::sell, 10000.0, Json::object(), 15.10},  // 5.00 + 0.10 + 10.00
      {TradeSide::buy, 10000.0, Json::object(), 5.10},
      {TradeSide::buy, 1000.0, Json::object(), 5.01},  // minimum commission
      {TradeSide::buy, 100000.0, Json::object(), 31.0},  // 30 commission + 1 transfer
      {TradeSide::sell, 100000.0, Json{{"commissionRate", 0.001}, {"stampTaxRate", 0.0}}, 101.0},
      {TradeSide::sell, 10000.0, Json{{"commissionRate", "abc"}}, 15.10},  // unreadable -> default
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(round_half_even(trade_fee(c.side, c.amount, fee_rates_of(c.risk)), 2),
                     c.expected)
        << c.amount << " " << c.risk.dump();
  }
}

TEST(ExecutionRules, FillsWithSlippageAndWholeLots) {
  EXPECT_DOUBLE_EQ(buy_fill_price(10.0, 5), 10.0 * 1.0005);
  EXPECT_DOUBLE_EQ(sell_fill_price(10.0, 5), 10.0 * 0.9995);
  EXPECT_DOUBLE_EQ(buy_fill_price(10.0, 0), 10.0);

  EXPECT_EQ(affordable_lot_shares(25000.0, 10.005), 2400);
  EXPECT_EQ(affordable_lot_shares(1000.0, 10.01), 0);  // not one lot
  EXPECT_EQ(affordable_lot_shares(1001.0, 10.01), 100);
  EXPECT_EQ(affordable_lot_shares(0.0, 10.0), 0);
  // Past the exact range an order is capped instead of wrapping around.
  EXPECT_EQ(affordable_lot_shares(1e22, 0.01), 100'000'000'000'000'000);
}

TEST(ExecutionRules, ReadsTheRiskBlockWithDefaults) {
  const RiskSettings defaults = risk_settings_of(Json::object());
  EXPECT_DOUBLE_EQ(defaults.position_ratio, 0.25);
  EXPECT_EQ(defaults.slippage_bps, 5);
  EXPECT_EQ(defaults.max_positions, 5);
  const RiskSettings given =
      risk_settings_of(Json{{"positionRatio", 0.5}, {"slippageBps", 12.7}, {"maxPositions", 3}});
  EXPECT_DOUBLE_EQ(given.position_ratio, 0.5);
  EXPECT_EQ(given.slippage_bps, 12);
  EXPECT_EQ(given.max_positions, 3);
}

}  // namespace
}  // namespace quorvane::quant::backtest
