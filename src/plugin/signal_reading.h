// The worker's answers read once: each signal map a script returns becomes the strategy layer's
// typed PluginSignal, by the tolerant rules the scripts rely on (alternative keys, percentages,
// texts trimmed and cut).
#pragma once
#include "common/json.h"
#include "quant/strategy/plugin_signal.h"

namespace quorvane::plugin {

// One raw signal; anything but an object reads as the default signal. The code is left empty.
quant::strategy::PluginSignal read_plugin_signal(const Json& raw);

// The signals of one answer (an array): objects whose ticker, code or symbol names a valid code,
// one per code, the one with the highest confidence and the first on a tie.
quant::strategy::PluginSignals read_plugin_signals(const Json& raw_signals);

}  // namespace quorvane::plugin
