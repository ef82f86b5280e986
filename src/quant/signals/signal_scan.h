// Scanning many stocks for signals: the actionable ones are stored and returned ranked, every
// signal is observed, and per-stock failures become error items.
#pragma once
#include <cstddef>
#include <string_view>

#include "common/json.h"
#include "common/run_control.h"
#include "quant/db/connection.h"
#include "quant/signals/signal_options.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::quant::signals {

inline constexpr std::size_t kMaxScanErrorItems = 20;
inline constexpr const char* kSignalUnavailable = "signal unavailable";

// The ScanResult over options.codes (or every stored stock), at most options.limit stocks.
// The scan reads from one snapshot and stores its buy and sell signals in one transaction.
// Plugin strategies run in one worker from `plugins` (none: not supported); rule strategies'
// signals are formed on up to thread_count threads (inline scripts on one), with the same
// answer at every count. Reports the stage "stocks" to `control`. Throws Error when the
// strategy lookup fails, in the plugin branch for any worker failure, and the "cancelled" Error
// (nothing stored) once `control` is cancelled.
Json scan_signals(const db::Connection& connection, const strategy::ScriptEngine* scripts,
                  std::string_view strategy_id, const ScanOptions& options,
                  const strategy::PluginRunner* plugins = nullptr,
                  const RunControl& control = no_run_control(),
                  std::size_t thread_count = 1);

}  // namespace quorvane::quant::signals
