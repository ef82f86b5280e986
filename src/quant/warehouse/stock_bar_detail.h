// The one-stock bar view: the last bars of one stock with the grade of all of them.
#pragma once
#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::warehouse {

inline constexpr long long kDefaultDetailBars = 260;
inline constexpr long long kMinDetailBars = 30;
inline constexpr long long kMaxDetailBars = 1200;

// Throws Error(kBadCodeMessage) for a bad code.
Json stock_bar_detail(const db::Connection& connection, const Json& code, const Json& limit,
                      const Json& adjustment);

}  // namespace quorvane::quant::warehouse
