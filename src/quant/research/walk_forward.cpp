#include "quant/research/walk_forward.h"

#include <string>

#include "common/numbers.h"
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/research/scores.h"
#include "quant/research/strategy_parameters.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::research {

namespace {

using backtest::BacktestResult;

std::string normalized_date(const std::string& text) {
  return text.empty() ? text : warehouse::normalize_date(text);
}

struct PeriodResults {
  BacktestResult train;
  BacktestResult test;
};

BacktestResult run_period(const backtest::RunContext& context, const Json& strategy,
                          const ValidationOptions& options, const std::string& stock_code,
                          const std::string& start_date, const std::string& end_date) {
  const db::Connection& connection = context.connection;
  if (options.stock_scope) {
    backtest::StockBacktestOptions period;
    period.start_date = start_date;
    period.end_date = end_date;
    period.initial_cash = options.market.initial_cash;
    period.persist = false;
    return backtest::run_stock_backtest_on(
        context, strategy, backtest::load_stock_data(connection, stock_code, period), period);
  }
  backtest::MarketBacktestOptions period = options.market;
  period.start_date = start_date;
  period.end_date = end_date;
  period.persist = false;
  return backtest::run_market_backtest_on(context, strategy,
                                          backtest::load_market_data(connection, period), period);
}

PeriodResults run_periods(const backtest::RunContext& context, const Json& strategy,
                          const ValidationOptions& options, const DateSplit& split) {
  const std::string code =
      options.stock_scope ? warehouse::normalize_code(options.code) : std::string();
  BacktestResult train = run_period(context, strategy, options, code, split.train_start_date,
                                    split.train_end_date);
  BacktestResult test = run_period(context, strategy, options, code, split.test_start_date,
                                   split.test_end_date);
  return {std::move(train), std::move(test)};
}

double decay(double train, double test) { return round_half_even(test - train, 2); }

}  // namespace

DateSplit date_split(const db::Connection& connection, const ValidationOptions& options) {
  DateSplitRequest request;
  request.start_date = normalized_date(options.start_date);
  request.end_date = normalized_date(options.end_date);
  request.split_date = normalized_date(options.split_date);
  request.train_ratio = options.train_ratio;
  return split_calendar(warehouse::trading_calendar(connection), request);
}

Json validate_strategy(const backtest::RunContext& context, std::string_view strategy_id,
                       const ValidationOptions& options) {
  Json strategy = strategy::strategy_detail(context.connection, strategy_id);
  const Json& params = options.params;
  const bool has_params = params.is_object() && !params.empty();
  if (has_params) strategy = strategy_with_parameters(strategy, params, context.scripts);
  const DateSplit split = date_split(context.connection, options);
  const PeriodResults results = run_periods(context, strategy, options, split);

  Json result = Json::object();
  result["ok"] = true;
  backtest::add_strategy_identity(result, strategy);
  result["scope"] = scope_name(options.stock_scope);
  result["params"] = has_params ? params : Json::object();
  result["trainStartDate"] = split.train_start_date;
  result["trainEndDate"] = split.train_end_date;
  result["testStartDate"] = split.test_start_date;
  result["testEndDate"] = split.test_end_date;
  result["trainResult"] = results.train.document;
  result["testResult"] = results.test.document;
  result["returnDecayPct"] =
      decay(results.train.figures.total_return_pct, results.test.figures.total_return_pct);
  result["excessDecayPct"] =
      decay(results.train.figures.excess_return_pct, results.test.figures.excess_return_pct);
  result["overfitRisk"] = overfit_risk_label(results.train, results.test);
  return result;
}

}  // namespace quorvane::quant::research
