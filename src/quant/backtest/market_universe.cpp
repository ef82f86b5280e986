#include "quant/backtest/market_universe.h"

#include "common/error.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/stock_list.h"

namespace quorvane::quant::backtest {

namespace {

// Distinct requested codes in first-seen order; one invalid code fails the whole request.
std::vector<std::string> requested_codes(const Json& codes) {
  Json errors = Json::array();
  std::vector<std::string> universe = warehouse::unique_codes(codes, &errors);
  if (!errors.empty()) throw Error(warehouse::kBadCodeMessage);
  return universe;
}

// The codes of the stock list in its order (newest import first, then code), without the
// grading that the list itself computes.
std::vector<std::string> listed_codes(const db::Connection& connection) {
  db::Statement select = connection.prepare(
      "SELECT code FROM daily_bars GROUP BY code ORDER BY MAX(imported_at) DESC, code ASC "
      "LIMIT ?1");
  select.bind(1, static_cast<std::int64_t>(warehouse::kMaxListedStocks));
  std::vector<std::string> codes;
  while (select.step()) codes.push_back(select.text(0));
  return codes;
}

}  // namespace

std::vector<std::string> market_universe(const db::Connection& connection, const Json& codes,
                                         std::size_t max_symbols) {
  std::vector<std::string> universe = requested_codes(codes);
  if (universe.empty()) universe = listed_codes(connection);
  if (universe.size() > max_symbols) universe.resize(max_symbols);
  return universe;
}

}  // namespace quorvane::quant::backtest
