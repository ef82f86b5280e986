// The newest signal rows: one per (strategy version, code, date, side), newest first.
#pragma once
#include <string_view>

#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::signals {

inline constexpr long long kDefaultSignalRows = 20;
inline constexpr long long kMaxSignalRows = 500;

// Rows with every signals column plus strategy_id and strategy_name (null without a version
// row). limit: whole number, 20 when absent or zero, clamped to 1..500; throws Error when it
// is not a number. sides: list of texts; "buy", "hold", "sell" (trimmed, any case) filter.
Json latest_signal_rows(const db::Connection& connection, const Json& limit = nullptr,
                        std::string_view strategy_id = "", const Json& sides = nullptr);

}  // namespace quorvane::quant::signals
