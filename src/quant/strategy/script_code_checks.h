// Static checks of submitted script code. Each takes the submitted code value and returns the
// cleaned script text, or throws Error with its message.
#pragma once
#include <string>

#include "common/json.h"

namespace quorvane::quant::strategy {

// Inline script strategies: entry(ctx) and exit(ctx), run in the host.
std::string validate_python_strategy_code(const Json& code);
// Plugin strategies: initialize(context) and on_bar(context, data), run in the worker.
std::string validate_python_plugin_strategy_code(const Json& code);

}  // namespace quorvane::quant::strategy
