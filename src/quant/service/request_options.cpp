#include "quant/service/request_options.h"

#include <algorithm>
#include <string>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"

namespace quorvane::quant {
namespace {

// Small amounts are raised to the minimum; amounts past the exact range are refused.
double initial_cash_of(const Json& options) {
  const double cash = std::max(backtest::kMinimumInitialCash,
                               number_field(options, "initialCash", backtest::kDefaultInitialCash));
  if (cash > backtest::kMaxInitialCash) throw Error(backtest::kInitialCashTooLarge);
  return cash;
}

// A run is stored unless `persist` holds the JSON value false.
bool persist_of(const Json& options) { return !is_json_false(options, "persist"); }

long long max_symbols_of(const Json& options, long long fallback) {
  const double requested = number_field(options, "maxSymbols", static_cast<double>(fallback));
  return std::clamp(whole_number(requested), 1LL, backtest::kMaxMarketSymbols);
}

// initialCash, maxPositions and positionRatio of a market run.
void read_market_money(const Json& options, backtest::MarketBacktestOptions& market) {
  market.initial_cash = initial_cash_of(options);
  market.max_positions = finite_number_opt(member_or_null(options, "maxPositions"));
  market.position_ratio = finite_number_opt(member_or_null(options, "positionRatio"));
}

research::ValidationOptions read_validation(const Json& options, long long default_max_symbols) {
  research::ValidationOptions validation;
  validation.stock_scope = utf8_lower(strip_unicode_space(text_field(options, {"scope"}))) == "stock";
  const Json& code = member_or_null(options, "code");
  validation.code =
      warehouse::RequestedCode::read(truthy(code) ? code : member_or_null(options, "symbol"));
  validation.start_date = text_field(options, {"startDate", "start_date"});
  validation.end_date = text_field(options, {"endDate", "end_date"});
  validation.split_date = text_field(options, {"splitDate"});
  validation.train_ratio =
      finite_number(member_or_null(options, "trainRatio"), research::kDefaultTrainRatio);
  validation.params = member_or_null(options, "params");
  validation.market.codes = warehouse::read_requested_codes(member_or_null(options, "codes"));
  validation.market.max_symbols = max_symbols_of(options, default_max_symbols);
  read_market_money(options, validation.market);
  validation.market.execution = backtest::read_execution_request(options);
  validation.market.persist = false;
  return validation;
}

}  // namespace

backtest::StockBacktestOptions read_stock_backtest_options(const Json& options) {
  backtest::StockBacktestOptions stock;
  stock.start_date = text_field(options, {"startDate", "start_date"});
  stock.end_date = text_field(options, {"endDate", "end_date"});
  stock.initial_cash = initial_cash_of(options);
  stock.persist = persist_of(options);
  stock.execution = backtest::read_execution_request(options);
  return stock;
}

backtest::MarketBacktestOptions read_market_backtest_options(const Json& options) {
  backtest::MarketBacktestOptions market;
  market.codes = warehouse::read_requested_codes(member_or_null(options, "codes"));
  market.max_symbols = max_symbols_of(options, backtest::kMaxMarketSymbols);
  market.start_date = text_field(options, {"startDate"});
  market.end_date = text_field(options, {"endDate"});
  read_market_money(options, market);
  market.persist = persist_of(options);
  market.execution = backtest::read_execution_request(options);
  return market;
}

research::ValidationOptions read_validation_options(const Json& options) {
  return read_validation(options, research::kDefaultValidationMaxSymbols);
}

research::OptimizationOptions read_optimization_options(const Json& options) {
  research::OptimizationOptions optimization;
  const Json& grid = member_or_null(options, "grid");
  if (grid.is_object()) optimization.grid = grid;
  optimization.max_trials = std::clamp(
      whole_number(number_field(options, "maxTrials",
                                static_cast<double>(research::kDefaultMaxTrials))),
      1LL, research::kMaxTrials);
  optimization.objective = utf8_lower(text_field(options, {"objective"}));
  if (optimization.objective.empty()) optimization.objective = "balanced";
  optimization.validation = read_validation(options, research::kDefaultOptimizationMaxSymbols);

  optimization.stock_trial = read_stock_backtest_options(options);
  optimization.stock_trial.persist = false;
  optimization.market_trial = read_market_backtest_options(options);
  optimization.market_trial.max_symbols = optimization.validation.market.max_symbols;
  optimization.market_trial.persist = false;
  return optimization;
}

}  // namespace quorvane::quant
