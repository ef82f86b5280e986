#include "quant/backtest/optimization.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/numbers.h"
#include "common/text.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/backtest_score.h"
#include "quant/backtest/json_fields.h"
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/parallel_map.h"
#include "quant/backtest/parameter_grid.h"
#include "quant/backtest/research_options.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/backtest/strategy_parameters.h"
#include "quant/backtest/walk_forward.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::backtest {

namespace {

struct OptimizationRequest {
  Json grid;
  std::size_t max_trials = 0;
  std::string objective;
  bool stock_scope = false;
  Json base_options;
};

// One combination: its copy of the strategy, then either a trial document or an error item.
struct TrialOutcome {
  Json params;
  Json strategy;
  std::optional<Json> trial;
  std::optional<Json> error;
  double score = 0.0;
};

OptimizationRequest read_request(const Json& strategy, const Json& options) {
  OptimizationRequest request;
  const bool plugin = strategy::is_python_plugin_strategy(member_or_null(strategy, "dsl"));
  request.grid = parameter_grid(plugin, options);
  request.max_trials = static_cast<std::size_t>(
      clamped_whole_option(options, "maxTrials", kDefaultMaxTrials, 1, kMaxTrials));
  request.objective = utf8_lower(text_field(options, {"objective"}));
  if (request.objective.empty()) request.objective = "balanced";
  request.stock_scope = is_stock_scope(options);
  request.base_options = options.is_object() ? options : Json::object();
  request.base_options["persist"] = false;
  request.base_options["maxSymbols"] = clamped_whole_option(
      options, "maxSymbols", kDefaultOptimizationMaxSymbols, 1, kMaxMarketSymbols);
  request.base_options["initialCash"] = initial_cash_option(options);
  return request;
}

Json value_or(const Json& result, const char* key, Json fallback) {
  const Json& value = member_or_null(result, key);
  return value.is_null() ? fallback : value;
}

Json trial_json(std::size_t number, const Json& params, double score, const Json& result) {
  Json trial = Json::object();
  trial["rank"] = 0;
  trial["trial"] = static_cast<long long>(number);
  trial["params"] = params;
  trial["score"] = score;
  for (const char* key :
       {"totalReturnPct", "excessReturnPct", "maxDrawdownPct", "sharpe", "profitFactor"}) {
    trial[key] = value_or(result, key, 0.0);
  }
  for (const char* key : {"tradeCount", "closedTradeCount", "tradedSymbolCount"}) {
    trial[key] = value_or(result, key, 0);
  }
  trial["startDate"] = value_or(result, "startDate", "");
  trial["endDate"] = value_or(result, "endDate", "");
  return trial;
}

// Market trials share one load of the universe and its bars: every trial reads the same
// options, so each would load the same stocks.
struct SharedMarketData {
  std::once_flag loaded;
  MarketData data;
  std::exception_ptr failure;

  const MarketData& get(const ResearchContext& context, const Json& options) {
    std::call_once(loaded, [&] {
      try {
        data = load_market_data(context, options);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    return data;
  }
};

Json run_backtest(const ResearchContext& context, const OptimizationRequest& request,
                  const Json& strategy, SharedMarketData& market) {
  if (request.stock_scope) {
    const std::string code = warehouse::normalize_code(requested_code(request.base_options));
    return run_stock_backtest_with_strategy(context, strategy, code, request.base_options, false);
  }
  return run_market_backtest_on(context, strategy, market.get(context, request.base_options),
                                request.base_options, false);
}

void run_trial(const ResearchContext& context, const OptimizationRequest& request,
               std::size_t number, SharedMarketData& market, TrialOutcome& outcome) {
  try {
    const Json result = run_backtest(context, request, outcome.strategy, market);
    outcome.score = backtest_score(result, request.objective);
    outcome.trial = trial_json(number, outcome.params, outcome.score, result);
  } catch (const std::exception& e) {
    outcome.error = Json{{"trial", static_cast<long long>(number)},
                         {"params", outcome.params},
                         {"error", e.what()}};
  }
}

// Inline scripts share one interpreter lock, so they gain nothing from threads.
std::size_t trial_threads(const ResearchContext& context, const Json& strategy) {
  if (strategy::is_python_strategy(member_or_null(strategy, "dsl"))) return 1;
  if (context.max_trial_threads > 0) return context.max_trial_threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<TrialOutcome> run_trials(const ResearchContext& context,
                                     const OptimizationRequest& request, const Json& strategy) {
  std::vector<TrialOutcome> outcomes;
  for (Json& params : parameter_combinations(request.grid, request.max_trials)) {
    TrialOutcome& outcome = outcomes.emplace_back();
    outcome.strategy = strategy_with_parameters(strategy, params);
    outcome.params = std::move(params);
  }
  SharedMarketData market;
  parallel_for_each_index(outcomes.size(), trial_threads(context, strategy), [&](std::size_t i) {
    run_trial(context, request, i + 1, market, outcomes[i]);
  });
  return outcomes;
}

// Trials by score, highest first, ties in trial order, with their ranks.
std::vector<Json> ranked_trials(std::vector<TrialOutcome>& outcomes) {
  std::vector<TrialOutcome*> ran;
  for (TrialOutcome& outcome : outcomes) {
    if (outcome.trial) ran.push_back(&outcome);
  }
  std::stable_sort(ran.begin(), ran.end(), [](const TrialOutcome* a, const TrialOutcome* b) {
    return a->score > b->score;
  });
  std::vector<Json> trials;
  for (TrialOutcome* outcome : ran) {
    Json& trial = *outcome->trial;
    trial["rank"] = static_cast<long long>(trials.size() + 1);
    trials.push_back(std::move(trial));
  }
  return trials;
}

Json validate_best(const ResearchContext& context, std::string_view strategy_id,
                   const OptimizationRequest& request, const Json& options, const Json& best) {
  Json validation_options = request.base_options;
  validation_options["scope"] = scope_name(request.stock_scope);
  validation_options["params"] = best["params"];
  const Json& code = member_or_null(options, "code");
  if (!text_field(options, {"code"}).empty()) validation_options["code"] = code;
  try {
    return validate_strategy(context, strategy_id, validation_options);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", e.what()}};
  }
}

Json first_items(const std::vector<Json>& items, std::size_t count) {
  Json list = Json::array();
  for (std::size_t i = 0; i < items.size() && i < count; ++i) list.push_back(items[i]);
  return list;
}

}  // namespace

Json optimize_strategy_parameters(const ResearchContext& context, std::string_view strategy_id,
                                  const Json& options) {
  const Json strategy = strategy::strategy_detail(context.db_path, strategy_id);
  const OptimizationRequest request = read_request(strategy, options);
  std::vector<TrialOutcome> outcomes = run_trials(context, request, strategy);

  std::vector<Json> errors;
  for (const TrialOutcome& outcome : outcomes) {
    if (outcome.error) errors.push_back(*outcome.error);
  }
  const std::vector<Json> trials = ranked_trials(outcomes);
  const Json best = trials.empty() ? Json(nullptr) : trials.front();

  Json result = Json::object();
  result["ok"] = true;
  result["strategyId"] = member_or_null(strategy, "id");
  result["strategyVersionId"] = member_or_null(strategy, "versionId");
  result["strategyName"] = member_or_null(strategy, "name");
  result["scope"] = scope_name(request.stock_scope);
  result["objective"] = request.objective;
  result["grid"] = request.grid;
  result["trialCount"] = static_cast<long long>(trials.size());
  result["errorCount"] = static_cast<long long>(errors.size());
  result["best"] = best;
  result["trials"] = first_items(trials, kReportedTrials);
  result["errors"] = first_items(errors, kReportedErrors);
  result["validation"] =
      best.is_null() ? Json(nullptr) : validate_best(context, strategy_id, request, options, best);
  result["note"] = kOptimizationNote;
  return result;
}

}  // namespace quorvane::quant::backtest
