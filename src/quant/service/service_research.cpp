// Backtest and research operations: options read here, one connection per operation, the
// engines of quant/backtest and quant/research, the document returned.
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/db/transaction.h"
#include "quant/research/optimization.h"
#include "quant/research/walk_forward.h"
#include "quant/service/quant_local_service.h"
#include "quant/service/request_options.h"

namespace quorvane::quant {

Json QuantLocalService::run_stock_backtest(const std::string& strategy_id, const std::string& code,
                                           const Json& options, const RunControl& control) const {
  const backtest::StockBacktestOptions typed = read_stock_backtest_options(options);
  const warehouse::RequestedCode stock = warehouse::RequestedCode::read(Json(code));
  const db::Connection connection = connect();
  const backtest::RunContext context{connection, scripts_.get(), plugins_.get(), thread_count_,
                                     control};
  return backtest::run_stock_backtest(context, strategy_id, stock, typed).document;
}

Json QuantLocalService::run_market_backtest(const std::string& strategy_id, const Json& options,
                                            const RunControl& control) const {
  const backtest::MarketBacktestOptions typed = read_market_backtest_options(options);
  const db::Connection connection = connect();
  const backtest::RunContext context{connection, scripts_.get(), plugins_.get(), thread_count_,
                                     control};
  return backtest::run_market_backtest(context, strategy_id, typed).document;
}

Json QuantLocalService::optimize_strategy_parameters(const std::string& strategy_id,
                                                     const Json& options,
                                                     const RunControl& control) const {
  const research::OptimizationOptions typed = read_optimization_options(options);
  const db::Connection connection = connect();
  const backtest::RunContext context{connection, scripts_.get(), plugins_.get(), thread_count_,
                                     control};
  return db::read_snapshot(connection, [&] {
    return research::optimize_strategy_parameters(context, strategy_id, typed);
  });
}

Json QuantLocalService::validate_strategy(const std::string& strategy_id, const Json& options,
                                          const RunControl& control) const {
  const research::ValidationOptions typed = read_validation_options(options);
  const db::Connection connection = connect();
  const backtest::RunContext context{connection, scripts_.get(), plugins_.get(), thread_count_,
                                     control};
  return db::read_snapshot(
      connection, [&] { return research::validate_strategy(context, strategy_id, typed); });
}

}  // namespace quorvane::quant
