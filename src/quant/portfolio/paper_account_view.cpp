#include "quant/portfolio/paper_account_view.h"

#include <vector>

#include "common/error.h"
#include "common/numbers.h"
#include "quant/db/transaction.h"
#include "quant/portfolio/portfolio_requests.h"
#include "quant/portfolio/position_valuation.h"

namespace quorvane::quant::portfolio {
namespace {

constexpr const char* kSelectAccount =
    "SELECT id, name, initial_cash, cash, status, created_at, updated_at FROM paper_accounts "
    "WHERE id = ?1";
constexpr const char* kSelectPositions =
    "SELECT code, name, quantity, avg_cost FROM paper_positions WHERE account_id = ?1 "
    "ORDER BY code";
constexpr const char* kSelectOrders =
    "SELECT id, account_id, code, name, side, quantity, price, amount, fee, trade_date, status, "
    "note, created_at FROM paper_orders WHERE account_id = ?1 "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?2";
constexpr const char* kSelectActiveAccountIds =
    "SELECT id FROM paper_accounts WHERE status <> 'deleted' "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?1";

std::vector<HeldPosition> read_positions(const db::Connection& connection,
                                         const std::string& account_id) {
  db::Statement select = connection.prepare(kSelectPositions);
  select.bind_all(account_id);
  std::vector<HeldPosition> positions;
  while (select.step()) {
    positions.push_back(
        {select.text(0), select.text(1), select.integer(2), select.real(3)});
  }
  return positions;
}

Json order_view(const db::Statement& row) {
  Json order = Json::object();
  order["id"] = row.text(0);
  order["accountId"] = row.text(1);
  order["code"] = row.text(2);
  order["name"] = row.text(3);
  order["side"] = row.text(4);
  order["quantity"] = row.integer(5);
  order["price"] = round_half_even(row.real(6), 4);
  order["amount"] = round_half_even(row.real(7), 2);
  order["fee"] = round_half_even(row.real(8), 2);
  order["tradeDate"] = row.text(9);
  order["status"] = row.text(10);
  order["note"] = row.text(11);
  order["createdAt"] = row.text(12);
  return order;
}

Json latest_orders(const db::Connection& connection, const std::string& account_id) {
  db::Statement select = connection.prepare(kSelectOrders);
  select.bind_all(account_id, kMaxShownOrders);
  Json orders = Json::array();
  while (select.step()) orders.push_back(order_view(select));
  return orders;
}

}  // namespace

Json paper_account_view(const db::Connection& connection, const std::string& account_id) {
  db::Statement account = connection.prepare(kSelectAccount);
  account.bind_all(account_id);
  if (!account.step()) throw Error(ErrorKind::kNotFound, "模拟账户不存在或已失效");
  const double cash = account.real(3);
  const Valuation valuation = value_positions(connection, read_positions(connection, account_id));

  Json view = Json::object();
  view["id"] = account.text(0);
  view["name"] = account.text(1);
  view["initialCash"] = account.real(2);
  view["cash"] = round_half_even(cash, 2);
  valuation.write_totals(view, cash);
  view["status"] = account.text(4);
  view["createdAt"] = account.text(5);
  view["updatedAt"] = account.text(6);
  view["positions"] = valuation.positions;
  view["orders"] = latest_orders(connection, account_id);
  return view;
}

Json paper_accounts(const db::Connection& connection) {
  db::Transaction snapshot(connection, db::Transaction::Mode::deferred);
  db::Statement select = connection.prepare(kSelectActiveAccountIds);
  select.bind_all(kMaxListedPaperAccounts);
  std::vector<std::string> ids;
  while (select.step()) ids.push_back(select.text(0));
  Json views = Json::array();
  for (const std::string& id : ids) views.push_back(paper_account_view(connection, id));
  snapshot.commit();
  return views;
}

Json paper_account_detail(const db::Connection& connection, const std::string& account_id) {
  db::Transaction snapshot(connection, db::Transaction::Mode::deferred);
  Json view = paper_account_view(connection, account_id);
  snapshot.commit();
  return view;
}

}  // namespace quorvane::quant::portfolio
