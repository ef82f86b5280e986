#include "quant/portfolio/manual_holdings.h"

#include <algorithm>
#include <optional>

#include "common/error.h"
#include "common/ids.h"
#include "common/time.h"
#include "quant/db/backup.h"
#include "quant/db/transaction.h"
#include "quant/portfolio/holding.h"
#include "quant/portfolio/manual_portfolio_view.h"
#include "quant/portfolio/portfolio_requests.h"
#include "quant/portfolio/position_market_data.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::portfolio {
namespace {

constexpr const char* kPortfolioNotFound = "manual portfolio not found";
constexpr const char* kBackupReasonPrefix = "manual-cash-";

constexpr const char* kSelectOldestPortfolio =
    "SELECT id FROM manual_portfolios ORDER BY created_at, rowid LIMIT 1";
constexpr const char* kSelectPortfolio = "SELECT 1 FROM manual_portfolios WHERE id = ?1";
constexpr const char* kInsertPortfolio =
    "INSERT INTO manual_portfolios (id, name, cash, created_at, updated_at) "
    "VALUES (?1, ?2, NULL, ?3, ?3)";
constexpr const char* kSelectPosition =
    "SELECT quantity, avg_cost FROM manual_positions WHERE portfolio_id = ?1 AND code = ?2";
constexpr const char* kInsertEvent =
    "INSERT INTO manual_holding_events (id, portfolio_id, code, name, event_type, quantity, "
    "price, trade_date, note, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr const char* kUpsertPosition =
    "INSERT OR REPLACE INTO manual_positions (portfolio_id, code, name, quantity, avg_cost, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kDeletePosition =
    "DELETE FROM manual_positions WHERE portfolio_id = ?1 AND code = ?2";
constexpr const char* kSelectCodeEvent =
    "SELECT 1 FROM manual_holding_events WHERE portfolio_id = ?1 AND code = ?2 LIMIT 1";
constexpr const char* kDeleteCodeEvents =
    "DELETE FROM manual_holding_events WHERE portfolio_id = ?1 AND code = ?2";
constexpr const char* kUpdateCash =
    "UPDATE manual_portfolios SET cash = ?2, updated_at = ?3 WHERE id = ?1";
constexpr const char* kDeletePortfolioRows[] = {
    "DELETE FROM manual_positions WHERE portfolio_id = ?1",
    "DELETE FROM manual_holding_events WHERE portfolio_id = ?1",
    "DELETE FROM manual_portfolios WHERE id = ?1",
};

bool exists(const db::Connection& connection, const char* sql, const std::string& a,
            const std::string& b = "") {
  db::Statement select = connection.prepare(sql);
  select.bind(1, a);
  if (!b.empty()) select.bind(2, b);
  return select.step();
}

void require_portfolio(const db::Connection& connection, const std::string& id) {
  if (!exists(connection, kSelectPortfolio, id)) {
    throw Error(ErrorKind::kNotFound, kPortfolioNotFound);
  }
}

// The portfolio that takes the event, created when needed.
std::string chosen_portfolio(const db::Connection& connection, const HoldingEventRequest& request,
                             const std::string& now) {
  std::string id = request.portfolio_id;
  if (id.empty()) {
    db::Statement oldest = connection.prepare(kSelectOldestPortfolio);
    if (oldest.step()) return oldest.text(0);
    id = new_id("mp");
  } else if (exists(connection, kSelectPortfolio, id)) {
    return id;
  }
  connection.prepare(kInsertPortfolio).bind_all(id, request.portfolio_name, now).run();
  return id;
}

Holding apply_event(const HoldingEventRequest& request, const Holding& held) {
  const double price = request.price;
  switch (request.type) {
    case HoldingEventType::buy:
    case HoldingEventType::opening:
      return add_shares(held, request.quantity, static_cast<double>(request.quantity) * price);
    case HoldingEventType::bonus:
    case HoldingEventType::adjustment:
      return add_shares(held, request.quantity,
                        static_cast<double>(request.quantity) * std::max(price, 0.0));
    case HoldingEventType::sell:
      if (request.quantity > held.shares) throw Error("真实持仓账本可卖数量不足");
      return remove_shares(held, request.quantity);
    case HoldingEventType::dividend:
      return held;
  }
  return held;
}

Holding read_position(const db::Connection& connection, const std::string& portfolio_id,
                      const std::string& code) {
  db::Statement select = connection.prepare(kSelectPosition);
  select.bind_all(portfolio_id, code);
  return select.step() ? stored_holding(select.integer(0), select.real(1)) : Holding{};
}

}  // namespace

Json record_manual_holding_event(const db::Connection& connection,
                                 const HoldingEventRequest& request) {
  const std::string event_id = new_id("mhe");
  const std::string now = now_iso();

  db::Transaction unit(connection);
  const std::string name = resolved_trade_name(connection, request.code, request.name);
  const std::string portfolio_id = chosen_portfolio(connection, request, now);
  const Holding holding = apply_event(request, read_position(connection, portfolio_id, request.code));
  connection.prepare(kInsertEvent)
      .bind_all(event_id, portfolio_id, request.code, name,
                std::string_view(holding_event_type_name(request.type)), request.quantity, request.price,
                request.trade_date, request.note, now)
      .run();
  if (holding.shares > 0) {
    connection.prepare(kUpsertPosition)
        .bind_all(portfolio_id, request.code, name, holding.shares, holding.avg_cost, now)
        .run();
  } else {
    connection.prepare(kDeletePosition).bind_all(portfolio_id, request.code).run();
  }
  unit.commit();

  Json answer = Json::object();
  answer["ok"] = true;
  answer["eventId"] = event_id;
  answer["portfolios"] = manual_portfolios(connection);
  return answer;
}

Json update_manual_portfolio_cash(const db::Connection& connection,
                                  const std::filesystem::path& db_path, const std::string& id,
                                  double cash) {
  const auto backup = db::backup_database_before_mutation(db_path, kBackupReasonPrefix + id);

  db::Transaction unit(connection);
  require_portfolio(connection, id);
  connection.prepare(kUpdateCash).bind_all(id, cash, now_iso()).run();
  unit.commit();

  Json answer = Json::object();
  answer["ok"] = true;
  answer["portfolioId"] = id;
  answer["cash"] = cash;
  answer["backup"] = db::backup_json(backup);
  answer["portfolios"] = manual_portfolios(connection);
  return answer;
}

Json delete_manual_position(const db::Connection& connection, const std::string& id,
                            const std::string& code) {
  db::Transaction unit(connection);
  require_portfolio(connection, id);
  if (!exists(connection, kSelectPosition, id, code) &&
      !exists(connection, kSelectCodeEvent, id, code)) {
    throw Error(ErrorKind::kNotFound, "manual position not found");
  }
  connection.prepare(kDeletePosition).bind_all(id, code).run();
  connection.prepare(kDeleteCodeEvents).bind_all(id, code).run();
  unit.commit();

  Json answer = Json::object();
  answer["ok"] = true;
  answer["portfolioId"] = id;
  answer["code"] = code;
  answer["portfolios"] = manual_portfolios(connection);
  return answer;
}

Json delete_manual_portfolio(const db::Connection& connection, const std::string& id) {
  db::Transaction unit(connection);
  require_portfolio(connection, id);
  for (const char* sql : kDeletePortfolioRows) connection.prepare(sql).bind_all(id).run();
  unit.commit();

  Json answer = Json::object();
  answer["ok"] = true;
  answer["portfolioId"] = id;
  return answer;
}

}  // namespace quorvane::quant::portfolio
