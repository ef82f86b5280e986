// What the warehouse knows about a held stock: its latest stored close with the freshness of that
// price, its local name, and its technical risk snapshot. All reads go through the caller's
// connection and use the default adjustment.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::portfolio {

// A price older than this many calendar days behind the market's latest bar is stale.
inline constexpr long long kStalePriceLagDays = 7;

// The latest stored bar of one code, judged against the latest bar of any stock.
struct LatestPriceRecord {
  double close = 0.0;
  std::string date;
  std::string name;
  std::string source;
  std::string imported_at;
  std::string market_latest_date;  // "" when nothing is stored
  long long price_lag_days = 0;    // calendar days, at least 0; 0 when a date does not parse
  bool stale = false;              // both dates known and the lag above kStalePriceLagDays

  const char* price_status() const { return stale ? "stale" : "verified"; }
};

// Codes without stored bars have no entry.
std::map<std::string, LatestPriceRecord> latest_price_map(const db::Connection& connection,
                                                          const std::vector<std::string>& codes);

// The name on the latest bar with a non-blank name, trimmed and cut to 80 characters, or "".
std::string local_stock_name(const db::Connection& connection, std::string_view code);

// The submitted name (trimmed, at most 80 characters, the code when empty), replaced by the local
// name when it is only a placeholder and a local name exists.
std::string resolved_trade_name(const db::Connection& connection, std::string_view code,
                                const Json& submitted_name);

// Snapshots of the distinct codes, computed once each in ascending order over the newest 180
// bars. Blank entries are skipped; a malformed code throws the code rule's Error.
std::map<std::string, Json> technical_risk_map(const db::Connection& connection,
                                               const std::vector<std::string>& codes);

}  // namespace quorvane::quant::portfolio
