// The execution model of every backtest: decide on one bar's close, fill at the next bar's open
// with slippage, in whole 100-share lots, paying the fee rule.
#pragma once
#include <optional>
#include <string>

#include "common/json.h"
#include "quant/backtest/backtest_records.h"
#include "quant/backtest/trade_fee.h"

namespace quorvane::quant::backtest {

inline constexpr const char* kExecutionRule = "收盘确认，下一交易日开盘成交";
inline constexpr long long kSharesPerLot = 100;
// Most lots one order takes, whatever the cash: its share count stays a whole 64-bit number.
inline constexpr double kMaxLotsPerOrder = 1e15;
inline constexpr double kBasisPointsPerUnit = 10000.0;

inline constexpr double kDefaultPositionRatio = 0.25;
inline constexpr long long kDefaultSlippageBps = 5;
inline constexpr long long kDefaultMaxPositions = 5;

// The parts of a stored risk block that the simulations read.
struct RiskSettings {
  double position_ratio = kDefaultPositionRatio;
  long long slippage_bps = kDefaultSlippageBps;
  long long max_positions = kDefaultMaxPositions;
  FeeRates fees;
};

RiskSettings risk_settings_of(const Json& risk);

// Fill prices after slippage: buys pay more, sells receive less.
double buy_fill_price(double open, long long slippage_bps);
double sell_fill_price(double open, long long slippage_bps);

// Shares in whole lots that `budget` buys at `price` (0 when not even one lot), at most
// kMaxLotsPerOrder lots.
long long affordable_lot_shares(double budget, double price);

// One fill before it is booked. Values unrounded.
struct Fill {
  long long quantity = 0;
  double price = 0.0;
  double amount = 0.0;  // quantity x price
  double fee = 0.0;
};

// The buy at `open` that spends up to cash x position_ratio; nullopt below one lot or when
// amount plus fee exceeds the cash (no retry with fewer lots).
std::optional<Fill> plan_buy(double cash, double position_ratio, double open,
                             const RiskSettings& risk);
// The sale of `quantity` shares at `open`, paying `fees`.
Fill plan_sell(long long quantity, double open, long long slippage_bps, const FeeRates& fees);
// The same buy for fewer shares, at the same price.
Fill resized_buy(const Fill& fill, long long quantity, const FeeRates& fees);

// The part of a position's cost that a sale of `sold` of its `held` shares takes: all of it when
// the sale empties the position. REQUIRES: 0 < sold <= held.
double sold_share_of_cost(double cost, long long sold, long long held);

// The trade record of a fill: price 4 decimals, amount and fee 2; pnl (sells) 2 decimals.
TradeRecord trade_record(const std::string& date, TradeSide side, const Fill& fill,
                         std::optional<double> pnl, std::string reason);

// Reasons written into trade records.
inline constexpr const char* kStockEntryReason = "策略入场（次日开盘成交）";
inline constexpr const char* kMarketEntryReason = "组合入场（次日开盘成交）";
inline constexpr const char* kNextOpenSuffix = "（次日开盘成交）";

}  // namespace quorvane::quant::backtest
