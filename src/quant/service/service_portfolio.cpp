// Portfolio operations: forwards to quant/portfolio on one connection per operation. The module
// runs each change as its own unit of work; deletions end with a fresh overview read after it.
#include "quant/portfolio/manual_holdings.h"
#include "quant/portfolio/paper_trading.h"
#include "quant/service/quant_local_service.h"

namespace quorvane::quant {

Json QuantLocalService::create_paper_account(const Json& document) const {
  return portfolio::create_paper_account(connect(), document);
}

Json QuantLocalService::place_paper_order(const Json& document) const {
  return portfolio::place_paper_order(connect(), document);
}

Json QuantLocalService::delete_paper_account(const std::string& account_id) const {
  const db::Connection connection = connect();
  Json answer = portfolio::delete_paper_account(connection, Json(account_id));
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::delete_paper_position(const std::string& account_id,
                                              const std::string& code) const {
  const db::Connection connection = connect();
  Json answer = portfolio::delete_paper_position(connection, Json(account_id), Json(code));
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::record_manual_holding_event(const Json& document) const {
  return portfolio::record_manual_holding_event(connect(), document);
}

Json QuantLocalService::update_manual_portfolio_cash(const Json& portfolio_id,
                                                     const Json& cash) const {
  const db::Connection connection = connect();
  Json answer = portfolio::update_manual_portfolio_cash(connection, db_path_, portfolio_id, cash);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::delete_manual_position(const std::string& portfolio_id,
                                               const std::string& code) const {
  const db::Connection connection = connect();
  Json answer = portfolio::delete_manual_position(connection, Json(portfolio_id), Json(code));
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::delete_manual_portfolio(const std::string& portfolio_id) const {
  const db::Connection connection = connect();
  Json answer = portfolio::delete_manual_portfolio(connection, Json(portfolio_id));
  return with_overview(std::move(answer), connection);
}

}  // namespace quorvane::quant
