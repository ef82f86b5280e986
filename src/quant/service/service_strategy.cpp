// Strategy catalogue operations: forwards to quant/strategy on one connection per operation.
#include "quant/db/transaction.h"
#include "quant/service/quant_local_service.h"
#include "quant/strategy/strategy_catalogue.h"

namespace quorvane::quant {

Json QuantLocalService::list_strategies() const {
  const db::Connection connection = connect();
  return strategy::list_strategies(connection);
}

Json QuantLocalService::save_strategy(const Json& document) const {
  const db::Connection connection = connect();
  return strategy::save_strategy(connection, document, scripts_.get(), plugins_.get());
}

Json QuantLocalService::delete_strategy(const std::string& strategy_id) const {
  const db::Connection connection = connect();
  Json answer = Json::object();
  answer["ok"] = true;
  answer["strategyId"] = strategy::delete_strategy(connection, strategy_id);
  answer["strategies"] = strategy::list_strategies(connection);
  return with_overview(std::move(answer), connection);
}

}  // namespace quorvane::quant
