// Portfolio operations: each request read here, then quant/portfolio on one connection per
// operation. The module runs each change as its own unit of work; deletions end with a fresh
// overview read after it.
#include "quant/portfolio/manual_holdings.h"
#include "quant/portfolio/paper_trading.h"
#include "quant/service/portfolio_requests.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant {

Json QuantLocalService::create_paper_account(const Json& document) const {
  const portfolio::PaperAccountRequest request = read_paper_account_request(document);
  return portfolio::create_paper_account(connect(), request);
}

Json QuantLocalService::place_paper_order(const Json& document) const {
  const portfolio::PaperOrderRequest request = read_paper_order_request(document);
  return portfolio::place_paper_order(connect(), request);
}

Json QuantLocalService::delete_paper_account(const std::string& account_id) const {
  const std::string id = required_id(Json(account_id), kPaperAccountIdRequired);
  const db::Connection connection = connect();
  Json answer = portfolio::delete_paper_account(connection, id);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::delete_paper_position(const std::string& account_id,
                                              const std::string& code) const {
  const std::string clean_code = warehouse::normalize_code(Json(code));
  const std::string id = required_id(Json(account_id), kPaperAccountIdRequired);
  const db::Connection connection = connect();
  Json answer = portfolio::delete_paper_position(connection, id, clean_code);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::record_manual_holding_event(const Json& document) const {
  const portfolio::HoldingEventRequest request = read_holding_event_request(document);
  return portfolio::record_manual_holding_event(connect(), request);
}

Json QuantLocalService::update_manual_portfolio_cash(const Json& portfolio_id,
                                                     const Json& cash) const {
  const std::string id = required_id(portfolio_id, kPortfolioIdRequired);
  const double amount = read_manual_cash(cash);
  const db::Connection connection = connect();
  Json answer = portfolio::update_manual_portfolio_cash(connection, db_path_, id, amount);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::delete_manual_position(const std::string& portfolio_id,
                                               const std::string& code) const {
  const std::string clean_code = warehouse::normalize_code(Json(code));
  const std::string id = required_id(Json(portfolio_id), kPortfolioIdRequired);
  const db::Connection connection = connect();
  Json answer = portfolio::delete_manual_position(connection, id, clean_code);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::delete_manual_portfolio(const std::string& portfolio_id) const {
  const std::string id = required_id(Json(portfolio_id), kPortfolioIdRequired);
  const db::Connection connection = connect();
  Json answer = portfolio::delete_manual_portfolio(connection, id);
  return with_overview(std::move(answer), connection);
}

}  // namespace quorvane::quant
