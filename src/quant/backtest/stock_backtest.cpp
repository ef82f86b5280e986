#include "quant/backtest/stock_backtest.h"

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/ids.h"
#include "common/json_reading.h"
#include "common/time.h"
#include "quant/backtest/backtest_run_store.h"
#include "quant/backtest/buy_hold_benchmark.h"
#include "quant/backtest/plugin_stock_simulation.h"
#include "quant/backtest/stock_simulation.h"
#include "quant/db/transaction.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/strategy/strategy_evaluation.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::backtest {

namespace {

BacktestResult too_few_bars(std::size_t found) {
  BacktestResult result;
  result.document = Json{{"ok", false}, {"error", kTooFewBarsMessage}, {"bars", found}};
  return result;
}

BacktestResult simulate(const RunContext& context, const strategy::StrategyRecord& strategy,
                        const StockData& data, const StockBacktestOptions& options) {
  const double initial_cash = options.initial_cash;
  const Json& dsl = strategy.dsl;
  const Json& risk = member_or_null(dsl, "risk");
  const ExecutionSettings execution = resolve_execution(options.execution, risk);
  // Plugin backtests run their script in one worker for the whole run.
  if (strategy::is_python_plugin_strategy(dsl)) {
    if (context.plugins == nullptr) throw_not_supported_yet("plugin stock backtest");
    const auto session = context.plugins->open(dsl, strategy::kPluginStockBacktestTimeoutSeconds);
    StageProgress bars = context.stage("bars", data.bars.size());
    return simulate_plugin_single_stock(*session, dsl, execution, data.code, data.bars,
                                        initial_cash, bars);
  }
  const auto plan = strategy::StrategyPlan::compile(dsl, context.scripts);
  return simulate_single_stock(plan, risk, execution, data.code, data.bars, initial_cash);
}

void add_identity(Json& result, const strategy::StrategyRecord& strategy, const StockData& data) {
  result["ok"] = true;
  result["scope"] = "stock";
  strategy::add_strategy_identity(result, strategy);
  result["datasetVersion"] = data.dataset_version;
  result["code"] = data.code;
  const std::string_view last_name = data.bars.name(data.bars.size() - 1);
  result["name"] = last_name.empty() ? data.code : std::string(last_name);
}

}  // namespace

StockData load_stock_data(const db::Connection& connection, const warehouse::RequestedCode& code,
                          const StockBacktestOptions& options,
                          const strategy::BarFieldSet& fields) {
  return load_stock_data(connection, code.value(), options, fields);
}

StockData load_stock_data(const db::Connection& connection, const std::string& clean_code,
                          const StockBacktestOptions& options,
                          const strategy::BarFieldSet& fields) {
  StockData data;
  data.code = clean_code;
  data.bars = strategy::prepare_bars(
      warehouse::stock_bar_columns(connection, data.code)
          .slice(options.start_date, options.end_date),
      fields);
  data.dataset_version = warehouse::latest_dataset_version(connection);
  return data;
}

BacktestResult run_stock_backtest(const RunContext& context, std::string_view strategy_id,
                                  const warehouse::RequestedCode& code,
                                  const StockBacktestOptions& options) {
  const db::Connection& connection = context.connection;
  auto [strategy, data] = db::read_snapshot(connection, [&] {
    strategy::StrategyRecord record = strategy::strategy_detail(connection, strategy_id);
    const strategy::BarFieldSet fields = strategy::fields_read(record.dsl);
    return std::pair{std::move(record), load_stock_data(connection, code, options, fields)};
  });
  BacktestResult result = run_stock_backtest_on(context, strategy, data, options);
  context.control.throw_if_cancelled();
  if (result.ok && options.persist) {
    store_backtest_run(connection, result, stock_run(data.code),
                       {strategy.version_id, data.dataset_version, options.initial_cash});
  }
  return result;
}

BacktestResult run_stock_backtest_on(const RunContext& context,
                                     const strategy::StrategyRecord& strategy,
                                     const StockData& data, const StockBacktestOptions& options) {
  if (data.bars.size() < kMinimumBacktestBars) return too_few_bars(data.bars.size());
  BacktestResult result = simulate(context, strategy, data, options);
  result.figures.excess_return_pct = attach_backtest_benchmark(
      result.document, buy_hold_outcome(dated_closes(data.bars), options.initial_cash),
      result.figures.total_return_pct);
  add_identity(result.document, strategy, data);
  if (!options.persist) {
    result.document["runId"] = "";
    result.document["persisted"] = false;
  }
  return result;
}

}  // namespace quorvane::quant::backtest
