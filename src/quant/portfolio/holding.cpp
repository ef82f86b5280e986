#include "quant/portfolio/holding.h"

#include <algorithm>

#include "common/error.h"

namespace quorvane::quant::portfolio {

Holding stored_holding(std::int64_t shares, double avg_cost) {
  return shares > 0 ? Holding{shares, avg_cost} : Holding{};
}

Holding add_shares(Holding holding, std::int64_t quantity, double amount, double extra_cost) {
  if (holding.shares > kMaxPositionShares - quantity) {
    throw Error(kPositionTooLargeMessage);
  }
  const std::int64_t shares = holding.shares + quantity;
  const double cost = static_cast<double>(holding.shares) * holding.avg_cost + amount + extra_cost;
  return {shares, cost / static_cast<double>(shares)};
}

Holding remove_shares(Holding holding, std::int64_t quantity) {
  return {std::max<std::int64_t>(0, holding.shares - quantity), holding.avg_cost};
}

}  // namespace quorvane::quant::portfolio
