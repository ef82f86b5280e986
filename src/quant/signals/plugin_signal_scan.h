// Signals of plugin strategies: the script runs in one worker process per operation, sees each
// stock's recent history window and answers raw signals that become signal documents.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/signals/signal_generation.h"
#include "quant/signals/signal_options.h"
#include "quant/strategy/plugin_runner.h"

namespace quorvane::quant::signals {

// The plugin signal of one stock's latest stored bar (not stored here), or the too-few-bars
// document without starting a worker. Throws Error for a bad code, a missing runner (not
// supported) and any worker failure.
Json generate_plugin_signal(SignalContext& context, const strategy::PluginRunner* plugins,
                            const warehouse::RequestedCode& code, const SignalOptions& read);

// What the plugin branch of a scan collected.
struct PluginScan {
  std::vector<Json> observations;  // the signal of every kept stock, in walk order
  Json errors = Json::array();     // items of the stocks that could not be kept
  std::size_t scanned = 0;         // codes visited
};

// Walks `codes` until read.limit stocks with enough bars are kept (short histories do not use
// up the limit), then asks the worker once for all of them; each code walked is one unit of the
// stage "stocks" of the context's control, the rest counted once the worker answered. Worker
// failures and a cancellation throw.
PluginScan scan_plugin_stocks(SignalContext& context, const strategy::PluginRunner* plugins,
                              const std::vector<std::string>& codes, const ScanOptions& read);

}  // namespace quorvane::quant::signals
