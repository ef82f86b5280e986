#include "quant/backtest/walk_forward.h"

#include <string>

#include "common/numbers.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/json_fields.h"
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/overfit_risk.h"
#include "quant/backtest/research_options.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/backtest/strategy_parameters.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::backtest {

namespace {

std::string normalized_date_option(const Json& options,
                                   std::initializer_list<std::string_view> keys) {
  const std::string text = text_field(options, keys);
  return text.empty() ? text : warehouse::normalize_date(text);
}

// initialCash, maxSymbols, maxPositions and positionRatio (when given) and codes.
Json validation_base_options(const Json& options) {
  Json base = Json::object();
  base["initialCash"] = initial_cash_option(options);
  base["maxSymbols"] =
      clamped_whole_option(options, "maxSymbols", kDefaultValidationMaxSymbols, 1, kMaxMarketSymbols);
  for (const char* key : {"maxPositions", "positionRatio"}) {
    const Json& value = member_or_null(options, key);
    if (!value.is_null()) base[key] = value;
  }
  const Json& codes = member_or_null(options, "codes");
  base["codes"] = codes.is_array() ? codes : Json::array();
  return base;
}

struct PeriodResults {
  Json train;
  Json test;
};

PeriodResults run_periods(const ResearchContext& context, const Json& strategy,
                          const Json& options, const DateSplit& split, bool stock_scope) {
  const Json base = validation_base_options(options);
  const Json train_options =
      backtest_options_for_split(base, split.train_start_date, split.train_end_date);
  const Json test_options =
      backtest_options_for_split(base, split.test_start_date, split.test_end_date);
  if (stock_scope) {
    const std::string code = warehouse::normalize_code(requested_code(options));
    return {run_stock_backtest_with_strategy(context, strategy, code, train_options, false),
            run_stock_backtest_with_strategy(context, strategy, code, test_options, false)};
  }
  return {run_market_backtest_with_strategy(context, strategy, train_options, false),
          run_market_backtest_with_strategy(context, strategy, test_options, false)};
}

double decay(const PeriodResults& results, std::string_view key) {
  return round_half_even(
      number_field(results.test, key, 0.0) - number_field(results.train, key, 0.0), 2);
}

}  // namespace

DateSplit date_split(const ResearchContext& context, const Json& options) {
  DateSplitRequest request;
  request.start_date = normalized_date_option(options, {"startDate", "start_date"});
  request.end_date = normalized_date_option(options, {"endDate", "end_date"});
  request.split_date = normalized_date_option(options, {"splitDate"});
  request.train_ratio = member_or_null(options, "trainRatio");
  const db::Connection connection = db::Connection::open(context.db_path);
  return split_calendar(warehouse::trading_calendar(connection), request);
}

Json validate_strategy(const ResearchContext& context, std::string_view strategy_id,
                       const Json& options) {
  Json strategy = strategy::strategy_detail(context.db_path, strategy_id);
  const Json& params = member_or_null(options, "params");
  const bool has_params = params.is_object() && !params.empty();
  if (has_params) strategy = strategy_with_parameters(strategy, params);
  const DateSplit split = date_split(context, options);
  const bool stock_scope = is_stock_scope(options);
  const PeriodResults results = run_periods(context, strategy, options, split, stock_scope);

  Json result = Json::object();
  result["ok"] = true;
  result["strategyId"] = member_or_null(strategy, "id");
  result["strategyVersionId"] = member_or_null(strategy, "versionId");
  result["strategyName"] = member_or_null(strategy, "name");
  result["scope"] = scope_name(stock_scope);
  result["params"] = has_params ? params : Json::object();
  result["trainStartDate"] = split.train_start_date;
  result["trainEndDate"] = split.train_end_date;
  result["testStartDate"] = split.test_start_date;
  result["testEndDate"] = split.test_end_date;
  result["trainResult"] = results.train;
  result["testResult"] = results.test;
  result["returnDecayPct"] = decay(results, "totalReturnPct");
  result["excessDecayPct"] = decay(results, "excessReturnPct");
  result["overfitRisk"] = overfit_risk_label(results.train, results.test);
  return result;
}

}  // namespace quorvane::quant::backtest
