// Valuation of held positions at the latest stored close: the price audit of each position, the
// position views, and the totals and valuation status an account or portfolio shows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/portfolio/position_market_data.h"

namespace quorvane::quant::portfolio {

// A stored position row.
struct HeldPosition {
  std::string code;
  std::string name;  // the recorded name
  std::int64_t quantity = 0;
  double avg_cost = 0.0;  // per share
};

// The price audit: lastPrice, priceDate, priceSource ... dataName, dataSource. A record is usable
// when its close is above 0 and it has a date; otherwise (or without a record) the audit reads
// "missing".
Json position_price_audit(const LatestPriceRecord* record);

// The views of a list of positions and their sums.
struct Valuation {
  Json positions = Json::array();  // position views in the given order
  std::size_t position_count = 0;
  double market_value = 0.0;   // priced positions only
  double priced_cost = 0.0;    // cost bases of the priced positions
  double position_cost = 0.0;  // cost bases of all positions
  double unpriced_cost = 0.0;
  int priced_count = 0;
  int missing_count = 0;
  int stale_count = 0;

  // "missing", "partial", "stale" or "verified".
  const char* status() const;
  bool complete() const;
  // Appends marketValue, totalEquity (cash + market value, the market value alone without cash),
  // positionCost, unpricedCost, unrealizedPnl, the three counts, valuationStatus and
  // valuationComplete.
  void write_totals(Json& view, std::optional<double> cash) const;
};

// Reads the latest prices and technical risk snapshots of the positions' codes through the
// connection and builds the views.
Valuation value_positions(const db::Connection& connection,
                          const std::vector<HeldPosition>& positions);

}  // namespace quorvane::quant::portfolio
