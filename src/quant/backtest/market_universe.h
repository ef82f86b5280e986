// The stocks of a market-wide run: the requested codes, or the stored stock list, cut to a maximum.
#pragma once
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::backtest {

// `codes` (a list) normalised and de-duplicated in order, blanks skipped; an invalid entry throws
// the code message. Without entries, the stored stock list in its order. At most max_symbols.
std::vector<std::string> market_universe(const db::Connection& connection, const Json& codes,
                                         std::size_t max_symbols);

}  // namespace quorvane::quant::backtest
