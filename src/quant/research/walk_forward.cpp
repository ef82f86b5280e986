#include "quant/research/walk_forward.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "common/numbers.h"
#include "common/parallel.h"
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/research/research_runs.h"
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

// One period: its options, its bars once loaded, then its result or the failure of either step.
struct Period {
  backtest::StockBacktestOptions stock;
  backtest::MarketBacktestOptions market;
  std::optional<backtest::StockData> stock_data;
  std::optional<backtest::MarketData> market_data;
  BacktestResult result;
  std::exception_ptr failure;
};

// Reads the period's bars on the calling thread, the connection's only user.
Period load_period(const backtest::RunContext& context, const ValidationOptions& options,
                   const std::string& stock_code, const std::string& start_date,
                   const std::string& end_date) {
  Period period;
  try {
    if (options.stock_scope) {
      period.stock.start_date = start_date;
      period.stock.end_date = end_date;
      period.stock.initial_cash = options.market.initial_cash;
      period.stock.persist = false;
      period.stock_data = backtest::load_stock_data(context.connection, stock_code, period.stock);
    } else {
      period.market = options.market;
      period.market.start_date = start_date;
      period.market.end_date = end_date;
      period.market.persist = false;
      period.market_data = load_research_market(context, period.market);
    }
  } catch (...) {
    period.failure = std::current_exception();
  }
  return period;
}

// Runs a loaded period on its bars alone; may run beside the other period.
void run_period(const backtest::RunContext& context, const Json& strategy, Period& period) {
  if (period.failure) return;
  try {
    period.result =
        period.stock_data
            ? backtest::run_stock_backtest_on(context, strategy, *period.stock_data, period.stock)
            : backtest::run_market_backtest_on(context, strategy, *period.market_data,
                                               period.market);
  } catch (...) {
    period.failure = std::current_exception();
  }
}

// Both periods' bars are read first, then the two backtests run side by side. A failure is
// raised as a run of the training period, then of the test period, would raise it.
PeriodResults run_periods(const backtest::RunContext& context, const Json& strategy,
                          const ValidationOptions& options, const DateSplit& split) {
  const std::string code =
      options.stock_scope ? warehouse::normalize_code(options.code) : std::string();
  std::array<Period, 2> periods = {
      load_period(context, options, code, split.train_start_date, split.train_end_date),
      load_period(context, options, code, split.test_start_date, split.test_end_date)};
  parallel_for_each_index(periods.size(), research_threads(context, strategy),
                          [&](std::size_t i) { run_period(context, strategy, periods[i]); });
  for (const Period& period : periods) {
    if (period.failure) std::rethrow_exception(period.failure);
  }
  return {std::move(periods[0].result), std::move(periods[1].result)};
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
