// Typed options of the backtests, read once from a request where it enters the quant service.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/run_control.h"
#include "common/stage_progress.h"
#include "quant/backtest/execution_choice.h"
#include "quant/db/connection.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::strategy {
class ScriptEngine;
class PluginRunner;
}  // namespace quorvane::quant::strategy

namespace quorvane::quant::backtest {

inline constexpr double kDefaultInitialCash = 100000.0;
inline constexpr double kMinimumInitialCash = 1.0;
// Highest cash a run or an account may start with, in yuan: share counts stay whole 64-bit numbers
// and cent amounts stay exact in a double.
inline constexpr double kMaxInitialCash = 10'000'000'000'000.0;
inline constexpr const char* kInitialCashTooLarge = "初始资金不能超过10万亿元";
inline constexpr long long kMaxMarketSymbols = 500;
inline constexpr long long kMaxMarketPositions = 50;
inline constexpr double kMinPositionRatio = 0.01;
inline constexpr double kMaxMarketPositionRatio = 0.5;

struct StockBacktestOptions {
  // First and last bar date kept (text compared with the stored dates); "" keeps every bar.
  // Default "".
  std::string start_date;
  std::string end_date;
  // Starting cash, kMinimumInitialCash .. kMaxInitialCash. Default kDefaultInitialCash.
  double initial_cash = kDefaultInitialCash;
  // Whether the run is stored in backtest_runs. Default true.
  bool persist = true;
  // executionRules and maxVolumeShare; unset ones are left to the strategy's risk block.
  ExecutionRequest execution;
};

struct MarketBacktestOptions {
  // The requested codes, normalised as they were read; an invalid entry fails the run when its
  // universe is built. Without codes: the stored stock list. Default none.
  warehouse::RequestedCodes codes;
  // Most stocks in the universe, 1..kMaxMarketSymbols (clamped where it is read). Default
  // kMaxMarketSymbols.
  long long max_symbols = kMaxMarketSymbols;
  // Bar dates kept, as for StockBacktestOptions. Default "".
  std::string start_date;
  std::string end_date;
  // Starting cash, kMinimumInitialCash .. kMaxInitialCash. Default kDefaultInitialCash.
  double initial_cash = kDefaultInitialCash;
  // Cap of open positions before it is cut to a whole number in 1..kMaxMarketPositions.
  // Default: the strategy's risk.maxPositions (5 when unreadable).
  std::optional<double> max_positions;
  // Share of the cash of the moment spent on one buy, kept in
  // kMinPositionRatio..kMaxMarketPositionRatio. Default: 1 / the position cap.
  std::optional<double> position_ratio;
  // Whether the run is stored in backtest_runs. Default true.
  bool persist = true;
  // executionRules and maxVolumeShare; unset ones are left to the strategy's risk block.
  ExecutionRequest execution;
};

// What a backtest or research run needs from the operation that starts it.
struct RunContext {
  const db::Connection& connection;                  // the operation's one connection
  const strategy::ScriptEngine* scripts = nullptr;   // inline scripts; none: not supported
  const strategy::PluginRunner* plugins = nullptr;   // plugin strategies; none: not supported
  std::size_t thread_count = 1;                      // threads the run may use, at least 1
  // Progress and cancellation of the operation. Default: reports nowhere, never cancelled.
  const RunControl& control = no_run_control();
  // A run inside another (a trial, a validation period) checks for cancellation but leaves the
  // reports to the outer run. Default false.
  bool nested = false;

  // A stage of this run's progress (quiet when nested).
  StageProgress stage(std::string_view name, std::size_t total) const {
    return StageProgress(control, name, total, nested);
  }
  // The context of a run inside this one.
  RunContext nested_run() const {
    RunContext inner = *this;
    inner.nested = true;
    return inner;
  }
};

}  // namespace quorvane::quant::backtest
