#include "quant/backtest/stock_backtest.h"

#include <string>
#include <vector>

#include "common/ids.h"
#include "common/numbers.h"
#include "common/time.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/backtest_run_store.h"
#include "quant/backtest/buy_hold_benchmark.h"
#include "quant/backtest/json_fields.h"
#include "quant/backtest/plugin_backtests.h"
#include "quant/backtest/stock_simulation.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::backtest {

namespace {

Json too_few_bars(std::size_t found) {
  return Json{{"ok", false}, {"error", kTooFewBarsMessage}, {"bars", found}};
}

Json simulate(const ResearchContext& context, const Json& strategy, const std::string& code,
              const strategy::PreparedBars& bars, double initial_cash) {
  const Json& dsl = member_or_null(strategy, "dsl");
  if (strategy::is_python_plugin_strategy(dsl)) {
    return simulate_plugin_single_stock(strategy, code, bars, initial_cash);
  }
  const auto plan = strategy::StrategyPlan::compile(dsl, context.scripts);
  return simulate_single_stock(plan, member_or_null(dsl, "risk"), bars, initial_cash);
}

void add_identity(Json& result, const Json& strategy, const std::string& dataset_version,
                  const std::string& code, const strategy::PreparedBars& bars) {
  result["ok"] = true;
  result["scope"] = "stock";
  result["strategyId"] = member_or_null(strategy, "id");
  result["strategyVersionId"] = member_or_null(strategy, "versionId");
  result["strategyName"] = member_or_null(strategy, "name");
  result["datasetVersion"] = dataset_version;
  result["code"] = code;
  const std::string& last_name = bars.row(bars.size() - 1).name;
  result["name"] = last_name.empty() ? code : last_name;
}

void store_run(const db::Connection& connection, Json& result, const Json& strategy,
               const std::string& code, double initial_cash) {
  BacktestRunRow row;
  row.id = new_id("bt");
  row.strategy_version_id = text_form(member_or_null(strategy, "versionId"));
  row.dataset_version = result["datasetVersion"].get<std::string>();
  row.code = code;
  row.start_date = result["startDate"].get<std::string>();
  row.end_date = result["endDate"].get<std::string>();
  row.initial_cash = initial_cash;
  row.result_json = dump_json(result);
  row.created_at = now_iso();
  insert_backtest_run(connection, row);
  result["runId"] = row.id;
}

}  // namespace

Json run_stock_backtest(const ResearchContext& context, std::string_view strategy_id,
                        const Json& code, const Json& options) {
  const Json strategy = strategy::strategy_detail(context.db_path, strategy_id);
  return run_stock_backtest_with_strategy(context, strategy, code, options,
                                          persist_option(options));
}

Json run_stock_backtest_with_strategy(const ResearchContext& context, const Json& strategy,
                                      const Json& code, const Json& options, bool persist) {
  const std::string start_date = text_field(options, {"startDate", "start_date"});
  const std::string end_date = text_field(options, {"endDate", "end_date"});
  const double initial_cash = initial_cash_option(options);

  const db::Connection connection = db::Connection::open(context.db_path);
  const std::string clean_code = warehouse::normalize_code(code);
  const strategy::PreparedBars bars =
      strategy::prepare_bars(warehouse::load_bars(connection, clean_code, start_date, end_date));
  if (bars.size() < kMinimumBacktestBars) return too_few_bars(bars.size());

  Json result = simulate(context, strategy, clean_code, bars, initial_cash);
  attach_backtest_benchmark(result, buy_hold_benchmark(dated_closes(bars), initial_cash));
  add_identity(result, strategy, warehouse::latest_dataset_version(connection), clean_code, bars);
  if (persist) {
    store_run(connection, result, strategy, clean_code, initial_cash);
  } else {
    result["runId"] = "";
    result["persisted"] = false;
  }
  return result;
}

}  // namespace quorvane::quant::backtest
