#include "quant/research/optimization.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/json_reading.h"
#include "quant/backtest/market_backtest.h"
#include "quant/backtest/stock_backtest.h"
#include "common/parallel.h"
#include "quant/research/parameter_grid.h"
#include "quant/research/research_runs.h"
#include "quant/research/scores.h"
#include "quant/research/strategy_parameters.h"
#include "quant/research/walk_forward.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_evaluation.h"
#include "quant/strategy/strategy_modes.h"

namespace quorvane::quant::research {

namespace {

using backtest::BacktestResult;

// One combination: its copy of the strategy, then either a trial document or an error item.
struct TrialOutcome {
  Json params;
  strategy::StrategyRecord strategy;
  std::optional<Json> trial;
  std::optional<Json> error;
  double score = 0.0;
};

Json trial_json(std::size_t number, const Json& params, double score,
                const BacktestResult& result) {
  Json trial = Json::object();
  trial["rank"] = 0;
  trial["trial"] = static_cast<long long>(number);
  trial["params"] = params;
  trial["score"] = score;
  const backtest::BacktestFigures& f = result.figures;
  if (result.ok) {
    trial["totalReturnPct"] = f.total_return_pct;
    trial["excessReturnPct"] = f.excess_return_pct;
    trial["maxDrawdownPct"] = f.max_drawdown_pct;
    trial["sharpe"] = f.sharpe;
    trial["profitFactor"] = f.profit_factor;
    trial["tradeCount"] = f.trade_count;
    trial["closedTradeCount"] = f.closed_trade_count;
    trial["tradedSymbolCount"] = f.traded_symbol_count;
    trial["startDate"] = f.start_date;
    trial["endDate"] = f.end_date;
    return trial;
  }
  // A run that did not happen reports zero figures.
  for (const char* key :
       {"totalReturnPct", "excessReturnPct", "maxDrawdownPct", "sharpe", "profitFactor"}) {
    trial[key] = 0.0;
  }
  for (const char* key : {"tradeCount", "closedTradeCount", "tradedSymbolCount"}) trial[key] = 0;
  trial["startDate"] = "";
  trial["endDate"] = "";
  return trial;
}

// The bars every trial runs on, loaded once before the trials: each trial reads the same
// options, so each would load the same stocks. A failed load fails every trial alike.
template <typename Data>
struct SharedData {
  Data data;
  std::exception_ptr failure;

  template <typename Load>
  explicit SharedData(Load&& load) {
    try {
      data = load();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  const Data& get() const {
    if (failure) std::rethrow_exception(failure);
    return data;
  }
};

struct TrialData {
  std::optional<SharedData<backtest::StockData>> stock;
  std::optional<SharedData<backtest::MarketData>> market;
};

// Every field any trial reads, formed up front, side by side across the stocks: formed on a
// first read instead, the trials would queue on each stock's forming in turn.
strategy::BarFieldSet fields_of_trials(const std::vector<TrialOutcome>& outcomes) {
  strategy::BarFieldSet fields;
  for (const TrialOutcome& outcome : outcomes) {
    fields |= strategy::fields_read(outcome.strategy.dsl);
  }
  return fields;
}

TrialData load_trial_data(const backtest::RunContext& context, const OptimizationOptions& options,
                          const strategy::BarFieldSet& fields) {
  TrialData data;
  if (options.validation.stock_scope) {
    data.stock.emplace([&] {
      return backtest::load_stock_data(context.connection, options.validation.code,
                                       options.stock_trial, fields);
    });
  } else {
    data.market.emplace([&] { return load_research_market(context, options.market_trial, fields); });
  }
  return data;
}

BacktestResult run_backtest(const backtest::RunContext& context,
                            const OptimizationOptions& options,
                            const strategy::StrategyRecord& strategy, const TrialData& data) {
  if (data.stock) {
    return backtest::run_stock_backtest_on(context, strategy, data.stock->get(),
                                           options.stock_trial);
  }
  return backtest::run_market_backtest_on(context, strategy, data.market->get(),
                                          options.market_trial);
}

void run_trial(const backtest::RunContext& context, const OptimizationOptions& options,
               std::size_t number, const TrialData& data, TrialOutcome& outcome) {
  try {
    const BacktestResult result = run_backtest(context, options, outcome.strategy, data);
    outcome.score = backtest_score(result, options.objective);
    outcome.trial = trial_json(number, outcome.params, outcome.score, result);
  } catch (const std::exception& e) {
    outcome.error = Json{{"trial", static_cast<long long>(number)},
                         {"params", outcome.params},
                         {"error", e.what()}};
  }
}

// The trials run on one shared load of their bars (the stage "stocks"), each one unit of the
// stage "trials". Meanwhile the calling thread, the connection's only user, reads the
// validation's bars: they do not depend on the best trial. Once cancelled, the trials not yet
// started are passed over and the run throws when the others are done.
std::vector<TrialOutcome> run_trials(const backtest::RunContext& context,
                                     const OptimizationOptions& options, const Json& grid,
                                     const strategy::StrategyRecord& strategy,
                                     ValidationBars& validation_bars) {
  std::vector<TrialOutcome> outcomes;
  for (Json& params : parameter_combinations(grid, static_cast<std::size_t>(options.max_trials))) {
    TrialOutcome& outcome = outcomes.emplace_back();
    outcome.strategy = strategy_with_parameters(strategy, params, context.scripts, context.plugins);
    outcome.params = std::move(params);
  }
  const strategy::BarFieldSet fields = fields_of_trials(outcomes);
  const TrialData data = load_trial_data(context, options, fields);
  const backtest::RunContext nested = context.nested_run();
  StageProgress progress = context.stage("trials", outcomes.size());
  progress.check();
  parallel_for_each_index_beside(
      outcomes.size(), research_threads(context, strategy),
      [&] { validation_bars = read_validation_bars(nested, options.validation, fields); },
      [&](std::size_t i) {
        if (progress.cancelled()) return;
        run_trial(nested, options, i + 1, data, outcomes[i]);
        progress.advance();
      });
  progress.check();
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

Json validate_best(const backtest::RunContext& context, std::string_view strategy_id,
                   const OptimizationOptions& options, const Json& best,
                   const ValidationBars& bars) {
  ValidationOptions validation = options.validation;
  validation.params = best["params"];
  try {
    const strategy::StrategyRecord strategy = validation_strategy(context, strategy_id, validation);
    return validate_strategy_on(context, strategy, validation, bars);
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

Json optimize_strategy_parameters(const backtest::RunContext& context,
                                  std::string_view strategy_id,
                                  const OptimizationOptions& options) {
  const strategy::StrategyRecord strategy = strategy::strategy_detail(context.connection, strategy_id);
  const bool plugin = strategy::is_python_plugin_strategy(strategy.dsl);
  const Json grid = parameter_grid(plugin, options.grid);
  ValidationBars validation_bars;
  std::vector<TrialOutcome> outcomes =
      run_trials(context, options, grid, strategy, validation_bars);

  std::vector<Json> errors;
  for (const TrialOutcome& outcome : outcomes) {
    if (outcome.error) errors.push_back(*outcome.error);
  }
  const std::vector<Json> trials = ranked_trials(outcomes);
  const Json best = trials.empty() ? Json(nullptr) : trials.front();

  Json result = Json::object();
  result["ok"] = true;
  strategy::add_strategy_identity(result, strategy);
  result["scope"] = scope_name(options.validation.stock_scope);
  result["objective"] = options.objective;
  result["grid"] = grid;
  result["trialCount"] = static_cast<long long>(trials.size());
  result["errorCount"] = static_cast<long long>(errors.size());
  result["best"] = best;
  result["trials"] = first_items(trials, kReportedTrials);
  result["errors"] = first_items(errors, kReportedErrors);
  result["validation"] = best.is_null() ? Json(nullptr)
                                        : validate_best(context.nested_run(), strategy_id,
                                                        options, best, validation_bars);
  context.control.throw_if_cancelled();
  result["note"] = kOptimizationNote;
  return result;
}

}  // namespace quorvane::quant::research
