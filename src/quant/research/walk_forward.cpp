#include "quant/research/walk_forward.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/parallel.h"
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/research/research_runs.h"
#include "quant/research/scores.h"
#include "quant/research/strategy_parameters.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_evaluation.h"
#include "quant/warehouse/bar_column_store.h"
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

// The period's backtest options: the validation's, with the period's dates, never stored.
ValidationPeriod period_options(const ValidationOptions& options, const std::string& start_date,
                                const std::string& end_date) {
  ValidationPeriod period;
  if (options.stock_scope) {
    period.stock.start_date = start_date;
    period.stock.end_date = end_date;
    period.stock.initial_cash = options.market.initial_cash;
    period.stock.execution = options.market.execution;
    period.stock.persist = false;
  } else {
    period.market = options.market;
    period.market.start_date = start_date;
    period.market.end_date = end_date;
    period.market.persist = false;
  }
  return period;
}

void load_stock_period(const backtest::RunContext& context, const std::string& stock_code,
                       const strategy::BarFieldSet& fields, ValidationPeriod& period) {
  try {
    period.stock_data =
        backtest::load_stock_data(context.connection, stock_code, period.stock, fields);
  } catch (...) {
    period.failure = std::current_exception();
  }
}

// Both periods from one read of the universe; a failure fails both alike.
void load_market_periods(const backtest::RunContext& context, const strategy::BarFieldSet& fields,
                         std::array<ValidationPeriod, 2>& periods) {
  try {
    std::vector<backtest::DateBounds> bounds;
    for (const ValidationPeriod& period : periods) {
      bounds.push_back({period.market.start_date, period.market.end_date});
    }
    std::vector<backtest::MarketData> data =
        load_research_market_periods(context, periods[0].market, bounds, fields);
    for (std::size_t i = 0; i < periods.size(); ++i) periods[i].market_data = std::move(data[i]);
  } catch (...) {
    for (ValidationPeriod& period : periods) period.failure = std::current_exception();
  }
}

// A period's run on its bars alone; may run beside the other period.
struct PeriodRun {
  BacktestResult result;
  std::exception_ptr failure;
};

void run_period(const backtest::RunContext& context, const strategy::StrategyRecord& strategy,
                const ValidationPeriod& period, PeriodRun& run) {
  if (period.failure) return;
  try {
    run.result = period.stock_data
                     ? backtest::run_stock_backtest_on(context, strategy, *period.stock_data,
                                                       period.stock)
                     : backtest::run_market_backtest_on(context, strategy, *period.market_data,
                                                        period.market);
  } catch (...) {
    run.failure = std::current_exception();
  }
}

// Both backtests side by side, each one unit of the "periods" stage. A failure is raised as
// running the training period, then the test period, one after the other would raise it; a
// cancellation before any of them.
PeriodResults run_periods(const backtest::RunContext& context,
                          const strategy::StrategyRecord& strategy, const ValidationBars& bars) {
  StageProgress progress = context.stage("periods", bars.periods.size());
  progress.check();
  if (bars.failure) std::rethrow_exception(bars.failure);
  const backtest::RunContext period_context = context.nested_run();
  std::array<PeriodRun, 2> runs;
  parallel_for_each_index(runs.size(), research_threads(context, strategy), [&](std::size_t i) {
    run_period(period_context, strategy, bars.periods[i], runs[i]);
    progress.advance();
  });
  progress.check();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (bars.periods[i].failure) std::rethrow_exception(bars.periods[i].failure);
    if (runs[i].failure) std::rethrow_exception(runs[i].failure);
  }
  return {std::move(runs[0].result), std::move(runs[1].result)};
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

// The strategy's current version with the options' parameter set applied.
strategy::StrategyRecord validation_strategy(const backtest::RunContext& context,
                                             std::string_view strategy_id,
                                             const ValidationOptions& options) {
  strategy::StrategyRecord strategy = strategy::strategy_detail(context.connection, strategy_id);
  const Json& params = options.params;
  if (params.is_object() && !params.empty()) {
    strategy = strategy_with_parameters(strategy, params, context.scripts, context.plugins);
  }
  return strategy;
}

ValidationBars read_validation_bars(const backtest::RunContext& context,
                                    const ValidationOptions& options,
                                    const strategy::BarFieldSet& fields) {
  ValidationBars bars;
  std::string code;
  try {
    bars.split = date_split(context.connection, options);
    if (options.stock_scope) code = options.code.value();
  } catch (...) {
    bars.failure = std::current_exception();
    return bars;
  }
  const DateSplit& split = bars.split;
  bars.periods[0] = period_options(options, split.train_start_date, split.train_end_date);
  bars.periods[1] = period_options(options, split.test_start_date, split.test_end_date);
  if (!options.stock_scope) {
    load_market_periods(context, fields, bars.periods);
    return bars;
  }
  for (ValidationPeriod& period : bars.periods) load_stock_period(context, code, fields, period);
  return bars;
}

Json validate_strategy_on(const backtest::RunContext& context,
                          const strategy::StrategyRecord& strategy,
                          const ValidationOptions& options, const ValidationBars& bars) {
  const PeriodResults results = run_periods(context, strategy, bars);
  const DateSplit& split = bars.split;
  const Json& params = options.params;
  const bool has_params = params.is_object() && !params.empty();

  Json result = Json::object();
  result["ok"] = true;
  strategy::add_strategy_identity(result, strategy);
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

Json validate_strategy(const backtest::RunContext& context, std::string_view strategy_id,
                       const ValidationOptions& options) {
  const strategy::StrategyRecord strategy = validation_strategy(context, strategy_id, options);
  const ValidationBars bars = read_validation_bars(context.nested_run(), options,
                                                   strategy::fields_read(strategy.dsl));
  return validate_strategy_on(context, strategy, options, bars);
}

}  // namespace quorvane::quant::research
