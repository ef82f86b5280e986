// Which of the three document modes a submission or a stored document is in.
// Rule mode is everything that is neither inline script ("python") nor plugin ("python_plugin").
#pragma once
#include "common/json.h"

namespace quorvane::quant::strategy {

// The value's text contains "def initialize(context)" or "def on_bar(context, data)" at a word
// boundary, white space allowed as Python allows it.
bool looks_like_python_plugin_code(const Json& value);

// First non-empty of plugin.code, python.code, code, pythonCode (plugin and python only when they
// are objects); null when none.
Json python_plugin_code_from_payload(const Json& payload);
// The same without plugin.code: the code of an inline script strategy.
Json inline_code_from_payload(const Json& payload);

// Submission tests, on a submitted object.
bool is_python_plugin_strategy_payload(const Json& payload);
bool is_python_strategy_payload(const Json& payload);

// Stored-mode tests, on a normalised document.
bool is_python_strategy(const Json& document);
bool is_python_plugin_strategy(const Json& document);

}  // namespace quorvane::quant::strategy
