// Shares and average cost of one position, changed by buys and sells, with the bounds that keep
// the arithmetic exact: shares stay far inside 64 bits and every cost product stays finite.
#pragma once
#include <cstdint>

namespace quorvane::quant::portfolio {

// Most shares one order or event may move.
inline constexpr std::int64_t kMaxTradeShares = 1'000'000'000;
// Highest price per share of an order or event, in yuan.
inline constexpr double kMaxTradePriceYuan = 10'000'000.0;
// Most shares one position may hold: a thousand maximal buys.
inline constexpr std::int64_t kMaxPositionShares = 1'000'000'000'000;
inline constexpr const char* kPositionTooLargeMessage = "持仓数量超出上限";

struct Holding {
  std::int64_t shares = 0;
  double avg_cost = 0.0;  // per share, buy costs included
};

// A stored row as a holding: a quantity below 0 (a damaged row) counts as none.
Holding stored_holding(std::int64_t shares, double avg_cost);

// shares + quantity; the average cost spreads old cost + amount + extra_cost over them.
// REQUIRES: quantity > 0. Throws Error(kPositionTooLargeMessage) above
// kMaxPositionShares.
Holding add_shares(Holding holding, std::int64_t quantity, double amount, double extra_cost = 0.0);

// shares - quantity, never below 0; the average cost stays. REQUIRES: quantity >= 0.
Holding remove_shares(Holding holding, std::int64_t quantity);

}  // namespace quorvane::quant::portfolio
