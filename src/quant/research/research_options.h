// Typed options of the research operations, read once from a request where it enters the quant
// service. Each holds the options of the backtests it runs, read by the backtests' own rules.
#pragma once
#include <optional>
#include <string>

#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/research/date_split.h"

namespace quorvane::quant::research {

inline constexpr long long kDefaultValidationMaxSymbols = 80;
inline constexpr long long kDefaultOptimizationMaxSymbols = 60;
inline constexpr long long kDefaultMaxTrials = 12;
inline constexpr long long kMaxTrials = 48;

inline const char* scope_name(bool stock_scope) { return stock_scope ? "stock" : "market"; }

struct ValidationOptions {
  // scope "stock" (trimmed, any case) runs on one stock; anything else on the market. Default
  // market.
  bool stock_scope = false;
  // The stock scope's stock: `code`, else `symbol`, normalised as it was read; the run fails for
  // a missing or invalid one. Default none.
  warehouse::RequestedCode code;
  // Bounds of the calendar and the split date as given, normalised as dates by the run; "" when
  // absent. Default "".
  std::string start_date;
  std::string end_date;
  std::string split_date;
  // Share of the dates for training, kept in 0.5..0.85 by the split. Default kDefaultTrainRatio.
  double train_ratio = kDefaultTrainRatio;
  // Parameter set (path -> value) applied to a copy of the strategy; empty: the strategy as
  // stored. Default null.
  Json params;
  // The period backtests' options other than their dates; never stored. codes is the requested
  // codes, read as for a market backtest (none when it is not a list); max_symbols defaults to
  // kDefaultValidationMaxSymbols; the stock scope uses its initial_cash.
  backtest::MarketBacktestOptions market;
};

struct OptimizationOptions {
  // The requested grid (path -> value or list of values) when it is an object; null: the default
  // grid of the strategy's kind. Default null.
  Json grid;
  // Most combinations tried, 1..kMaxTrials. Default kDefaultMaxTrials.
  long long max_trials = kDefaultMaxTrials;
  // "return", "drawdown" or anything else (lower-cased; "balanced" when empty). Default
  // "balanced".
  std::string objective = "balanced";
  // Scope, code and bounds of the trials; max_symbols defaults to
  // kDefaultOptimizationMaxSymbols. The best trial is validated with these options.
  ValidationOptions validation;
  // The trials' backtests (never stored): stock scope dates from startDate|start_date, market
  // ones from startDate and endDate, as given.
  backtest::StockBacktestOptions stock_trial;
  backtest::MarketBacktestOptions market_trial;
};

}  // namespace quorvane::quant::research
