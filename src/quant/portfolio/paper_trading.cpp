#include "quant/portfolio/paper_trading.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "common/error.h"
#include "common/ids.h"
#include "common/time.h"
#include "quant/backtest/trade_fee.h"
#include "quant/db/transaction.h"
#include "quant/portfolio/holding.h"
#include "quant/portfolio/paper_account_view.h"
#include "quant/portfolio/portfolio_requests.h"
#include "quant/portfolio/position_market_data.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::portfolio {
namespace {

using backtest::TradeSide;

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr const char* kActive = "active";
constexpr const char* kFilled = "filled";
constexpr const char* kAccountNotFound = "paper account not found";

constexpr const char* kInsertAccount =
    "INSERT INTO paper_accounts (id, name, initial_cash, cash, status, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?3, 'active', ?4, ?4)";
constexpr const char* kSelectAccountState =
    "SELECT status, cash, initial_cash FROM paper_accounts WHERE id = ?1";
constexpr const char* kSelectPosition =
    "SELECT quantity, avg_cost FROM paper_positions WHERE account_id = ?1 AND code = ?2";
constexpr const char* kSelectSameDayBuys =
    "SELECT quantity FROM paper_orders WHERE account_id = ?1 AND code = ?2 AND side = 'buy' "
    "AND status = 'filled' AND trade_date = ?3";
constexpr const char* kInsertOrder =
    "INSERT INTO paper_orders (id, account_id, code, name, side, quantity, price, amount, fee, "
    "trade_date, status, note, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'filled', ?11, ?12)";
constexpr const char* kUpdateCash =
    "UPDATE paper_accounts SET cash = ?2, updated_at = ?3 WHERE id = ?1";
constexpr const char* kUpsertPosition =
    "INSERT OR REPLACE INTO paper_positions (account_id, code, name, quantity, avg_cost, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kDeletePosition =
    "DELETE FROM paper_positions WHERE account_id = ?1 AND code = ?2";
constexpr const char* kDeleteAllPositions = "DELETE FROM paper_positions WHERE account_id = ?1";
constexpr const char* kDeleteCodeOrders =
    "DELETE FROM paper_orders WHERE account_id = ?1 AND code = ?2";
constexpr const char* kMarkDeleted =
    "UPDATE paper_accounts SET status = 'deleted', updated_at = ?2 WHERE id = ?1";
constexpr const char* kSelectReplayOrders =
    "SELECT code, name, side, quantity, amount, fee FROM paper_orders "
    "WHERE account_id = ?1 AND status = 'filled' ORDER BY trade_date, created_at, id";

struct AccountState {
  std::string status;
  double cash = 0.0;
  double initial_cash = 0.0;
};

std::optional<AccountState> read_account_state(const db::Connection& connection,
                                               const std::string& account_id) {
  db::Statement select = connection.prepare(kSelectAccountState);
  select.bind_all(account_id);
  if (!select.step()) return std::nullopt;
  return AccountState{select.text(0), select.real(1), select.real(2)};
}

std::optional<Holding> read_position(const db::Connection& connection,
                                     const std::string& account_id, const std::string& code) {
  db::Statement select = connection.prepare(kSelectPosition);
  select.bind_all(account_id, code);
  if (!select.step()) return std::nullopt;
  return stored_holding(select.integer(0), select.real(1));
}

void write_position(const db::Connection& connection, const std::string& account_id,
                    const std::string& code, const std::string& name, const Holding& holding,
                    const std::string& now) {
  if (holding.shares > 0) {
    connection.prepare(kUpsertPosition)
        .bind_all(account_id, code, name, holding.shares, holding.avg_cost, now)
        .run();
  } else {
    connection.prepare(kDeletePosition).bind_all(account_id, code).run();
  }
}

void update_cash(const db::Connection& connection, const std::string& account_id, double cash,
                 const std::string& now) {
  connection.prepare(kUpdateCash).bind_all(account_id, cash, now).run();
}

// The new cash and holding after the order, or an Error when the account cannot afford it.
struct Fill {
  double cash;
  Holding holding;
};

Fill fill_order(const db::Connection& connection, const PaperOrderRequest& request,
                const AccountState& account, const Holding& held, double amount, double fee) {
  if (request.side == TradeSide::buy) {
    if (amount + fee > account.cash) throw Error("模拟账户现金不足");
    return {account.cash - (amount + fee), add_shares(held, request.quantity, amount, fee)};
  }
  const std::int64_t available = paper_available_quantity(
      connection, request.account_id, request.code, request.trade_date, held.shares);
  if (request.quantity > available) throw Error("可卖数量不足，A股模拟账户执行T+1限制");
  const double cash = account.cash + (amount - fee);
  if (!(cash <= kMaxPaperCashYuan)) throw Error("模拟账户现金超出上限");
  return {cash, remove_shares(held, request.quantity)};
}

Json account_answer(Json answer, const db::Connection& connection, const std::string& id) {
  db::Transaction snapshot(connection, db::Transaction::Mode::deferred);
  answer["account"] = paper_account_view(connection, id);
  snapshot.commit();
  return answer;
}

}  // namespace

Json create_paper_account(const db::Connection& connection, const PaperAccountRequest& request) {
  const std::string id = new_id("pa");
  db::Transaction unit(connection);
  connection.prepare(kInsertAccount)
      .bind_all(id, request.name, request.initial_cash, now_iso())
      .run();
  unit.commit();
  return account_answer(Json{{"ok", true}}, connection, id);
}

std::int64_t paper_available_quantity(const db::Connection& connection,
                                      const std::string& account_id, const std::string& code,
                                      const std::string& trade_date, std::int64_t held) {
  db::Statement select = connection.prepare(kSelectSameDayBuys);
  select.bind_all(account_id, code, trade_date);
  std::int64_t bought = 0;
  while (select.step()) {
    const std::int64_t quantity = std::max<std::int64_t>(select.integer(0), 0);
    bought = quantity > kMaxInt64 - bought ? kMaxInt64 : bought + quantity;
  }
  return held > bought ? held - bought : 0;
}

Json place_paper_order(const db::Connection& connection, const PaperOrderRequest& request) {
  const TradeSide side = request.side;
  const double amount = static_cast<double>(request.quantity) * request.price;
  const double fee = backtest::trade_fee(side, amount, backtest::FeeRates{});
  const std::string order_id = new_id("po");
  const std::string now = now_iso();

  db::Transaction unit(connection);
  const auto account = read_account_state(connection, request.account_id);
  if (!account || account->status != kActive) {
    throw Error(ErrorKind::kNotFound, "请选择有效的模拟账户");
  }
  const std::string name = resolved_trade_name(connection, request.code, request.name);
  const Holding held =
      read_position(connection, request.account_id, request.code).value_or(Holding{});
  const Fill fill = fill_order(connection, request, *account, held, amount, fee);

  connection.prepare(kInsertOrder)
      .bind_all(order_id, request.account_id, request.code, name,
                std::string_view(side == TradeSide::buy ? "buy" : "sell"), request.quantity, request.price, amount,
                fee, request.trade_date, request.note, now)
      .run();
  update_cash(connection, request.account_id, fill.cash, now);
  write_position(connection, request.account_id, request.code, name, fill.holding, now);
  unit.commit();

  Json answer = Json::object();
  answer["ok"] = true;
  answer["orderId"] = order_id;
  return account_answer(std::move(answer), connection, request.account_id);
}

Json delete_paper_account(const db::Connection& connection, const std::string& id) {
  db::Transaction unit(connection);
  const auto account = read_account_state(connection, id);
  if (!account || account->status == "deleted") {
    throw Error(ErrorKind::kNotFound, kAccountNotFound);
  }
  connection.prepare(kMarkDeleted).bind_all(id, now_iso()).run();
  connection.prepare(kDeleteAllPositions).bind_all(id).run();
  unit.commit();
  Json answer = Json::object();
  answer["ok"] = true;
  answer["accountId"] = id;
  return answer;
}

Json delete_paper_position(const db::Connection& connection, const std::string& id,
                           const std::string& code) {
  db::Transaction unit(connection);
  const auto account = read_account_state(connection, id);
  if (!account || account->status != kActive) {
    throw Error(ErrorKind::kNotFound, kAccountNotFound);
  }
  if (!read_position(connection, id, code)) {
    throw Error(ErrorKind::kNotFound, "paper position not found");
  }
  connection.prepare(kDeleteCodeOrders).bind_all(id, code).run();
  rebuild_paper_account_from_orders(connection, id);
  unit.commit();

  Json answer = Json::object();
  answer["ok"] = true;
  answer["accountId"] = id;
  answer["code"] = code;
  return account_answer(std::move(answer), connection, id);
}

void rebuild_paper_account_from_orders(const db::Connection& connection,
                                       const std::string& account_id) {
  const auto account = read_account_state(connection, account_id);
  if (!account) throw Error(ErrorKind::kNotFound, kAccountNotFound);

  struct Rebuilt {
    std::string name;
    Holding holding;
  };
  std::map<std::string, Rebuilt> positions;
  double cash = account->initial_cash;
  db::Statement orders = connection.prepare(kSelectReplayOrders);
  orders.bind_all(account_id);
  while (orders.step()) {
    const std::int64_t quantity = orders.integer(3);
    if (quantity <= 0) continue;  // never written by an order; a damaged row moves nothing
    const std::string code = orders.text(0);
    const double amount = orders.real(4);
    const double fee = orders.real(5);
    if (orders.text_view(2) == "buy") {
      cash -= amount + fee;
      Rebuilt& position = positions[code];
      position.holding = add_shares(position.holding, quantity, amount, fee);
      position.name = orders.text(1);
    } else if (orders.text_view(2) == "sell") {
      cash += amount - fee;
      const auto held = positions.find(code);
      if (held == positions.end()) continue;
      held->second.holding = remove_shares(held->second.holding, quantity);
      if (held->second.holding.shares == 0) positions.erase(held);
    }
  }

  const std::string now = now_iso();
  connection.prepare(kDeleteAllPositions).bind_all(account_id).run();
  for (const auto& [code, position] : positions) {
    write_position(connection, account_id, code, position.name, position.holding, now);
  }
  update_cash(connection, account_id, cash, now);
}

}  // namespace quorvane::quant::portfolio
