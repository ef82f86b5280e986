#include "quant/strategy/script_code_checks.h"

#include "common/error.h"

namespace quorvane::quant::strategy {

// This build has no script checker yet, so no script can pass and nothing unchecked is stored.

std::string validate_python_strategy_code(const Json&) {
  throw Error("python strategies are not supported in this build");
}

std::string validate_python_plugin_strategy_code(const Json&) {
  throw Error("python plugin strategies are not supported in this build");
}

}  // namespace quorvane::quant::strategy
