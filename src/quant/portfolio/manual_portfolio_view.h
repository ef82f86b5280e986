// Read side of manual holdings: the portfolio view with its valued positions and latest events,
// and the listing of the oldest portfolios.
#pragma once
#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::portfolio {

inline constexpr int kMaxListedPortfolios = 20;
inline constexpr int kMaxShownEvents = 80;

// Views of the 20 oldest portfolios, oldest first: id, name, cash (null when unknown), cashKnown,
// createdAt, updatedAt, the valuation totals, positions (by code) and events (newest first).
// Reads in one snapshot. REQUIRES: no transaction open on the connection.
Json manual_portfolios(const db::Connection& connection);

}  // namespace quorvane::quant::portfolio
