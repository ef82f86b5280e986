// Backtest and research operations: forwards to quant/backtest.
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/optimization.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/backtest/walk_forward.h"
#include "quant/quant_local_service.h"

namespace quorvane::quant {

namespace {

// Inline-script strategies need the service's script cache as resolver; until it exists their
// plans fail to compile with the strategy module's message.
backtest::ResearchContext research_context(const std::filesystem::path& db_path) {
  return backtest::ResearchContext{db_path, {}};
}

}  // namespace

Json QuantLocalService::run_stock_backtest(const std::string& strategy_id, const std::string& code,
                                           const Json& options) const {
  return backtest::run_stock_backtest(research_context(db_path_), strategy_id, code, options);
}

Json QuantLocalService::run_market_backtest(const std::string& strategy_id,
                                            const Json& options) const {
  return backtest::run_market_backtest(research_context(db_path_), strategy_id, options);
}

Json QuantLocalService::optimize_strategy_parameters(const std::string& strategy_id,
                                                     const Json& options) const {
  return backtest::optimize_strategy_parameters(research_context(db_path_), strategy_id, options);
}

Json QuantLocalService::validate_strategy(const std::string& strategy_id,
                                          const Json& options) const {
  return backtest::validate_strategy(research_context(db_path_), strategy_id, options);
}

}  // namespace quorvane::quant
