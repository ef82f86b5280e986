#include "quant/portfolio/manual_portfolio_view.h"

#include <cmath>
#include <optional>
#include <vector>

#include "common/numbers.h"
#include "quant/db/transaction.h"
#include "quant/portfolio/position_valuation.h"

namespace quorvane::quant::portfolio {
namespace {

// A damaged file may hold text in cash: only a stored number can make the cash known.
constexpr const char* kSelectPortfolios =
    "SELECT id, name, CASE WHEN typeof(cash) IN ('integer', 'real') THEN cash END, created_at, "
    "updated_at FROM manual_portfolios ORDER BY created_at, rowid LIMIT ?1";
constexpr const char* kSelectPositions =
    "SELECT code, name, quantity, avg_cost FROM manual_positions WHERE portfolio_id = ?1 "
    "ORDER BY code";
constexpr const char* kSelectEvents =
    "SELECT id, code, name, event_type, quantity, price, trade_date, note, created_at "
    "FROM manual_holding_events WHERE portfolio_id = ?1 "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?2";

std::vector<HeldPosition> read_positions(const db::Connection& connection,
                                         const std::string& portfolio_id) {
  db::Statement select = connection.prepare(kSelectPositions);
  select.bind_all(portfolio_id);
  std::vector<HeldPosition> positions;
  while (select.step()) {
    positions.push_back({select.text(0), select.text(1), select.integer(2), select.real(3)});
  }
  return positions;
}

Json latest_events(const db::Connection& connection, const std::string& portfolio_id) {
  db::Statement select = connection.prepare(kSelectEvents);
  select.bind_all(portfolio_id, kMaxShownEvents);
  Json events = Json::array();
  while (select.step()) {
    Json event = Json::object();
    event["id"] = select.text(0);
    event["code"] = select.text(1);
    event["name"] = select.text(2);
    event["eventType"] = select.text(3);
    event["quantity"] = select.integer(4);
    event["price"] = round_half_even(select.real(5), 4);
    event["tradeDate"] = select.text(6);
    event["note"] = select.text(7);
    event["createdAt"] = select.text(8);
    events.push_back(std::move(event));
  }
  return events;
}

struct PortfolioRow {
  std::string id;
  std::string name;
  std::optional<double> cash;  // known cash only
  std::string created_at;
  std::string updated_at;
};

Json portfolio_view(const db::Connection& connection, const PortfolioRow& row) {
  const Valuation valuation = value_positions(connection, read_positions(connection, row.id));
  Json view = Json::object();
  view["id"] = row.id;
  view["name"] = row.name;
  view["cash"] = row.cash ? Json(round_half_even(*row.cash, 2)) : Json(nullptr);
  view["cashKnown"] = row.cash.has_value();
  view["createdAt"] = row.created_at;
  view["updatedAt"] = row.updated_at.empty() ? row.created_at : row.updated_at;
  valuation.write_totals(view, row.cash);
  view["positions"] = valuation.positions;
  view["events"] = latest_events(connection, row.id);
  return view;
}

}  // namespace

Json manual_portfolios(const db::Connection& connection) {
  db::Transaction snapshot(connection, db::Transaction::Mode::deferred);
  db::Statement select = connection.prepare(kSelectPortfolios);
  select.bind_all(kMaxListedPortfolios);
  std::vector<PortfolioRow> rows;
  while (select.step()) {
    std::optional<double> cash;
    if (!select.is_null(2) && std::isfinite(select.real(2)) && select.real(2) >= 0) {
      cash = select.real(2);
    }
    rows.push_back({select.text(0), select.text(1), cash, select.text(3), select.text(4)});
  }
  Json views = Json::array();
  for (const PortfolioRow& row : rows) views.push_back(portfolio_view(connection, row));
  snapshot.commit();
  return views;
}

}  // namespace quorvane::quant::portfolio
