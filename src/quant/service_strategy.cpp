// Strategy catalogue operations: forwards to quant/strategy.
#include "quant/quant_local_service.h"
#include "quant/strategy/strategy_catalogue.h"

namespace quorvane::quant {

Json QuantLocalService::list_strategies() const { return strategy::list_strategies(db_path_); }

Json QuantLocalService::save_strategy(const Json& document) const {
  return strategy::save_strategy(db_path_, document);
}

Json QuantLocalService::strategy_detail(const std::string& strategy_id) const {
  return strategy::strategy_detail(db_path_, strategy_id);
}

Json QuantLocalService::delete_strategy(const std::string& strategy_id) const {
  Json answer = Json::object();
  answer["ok"] = true;
  answer["strategyId"] = strategy::delete_strategy(db_path_, strategy_id);
  answer["strategies"] = list_strategies();
  answer["overview"] = overview();
  return answer;
}

}  // namespace quorvane::quant
