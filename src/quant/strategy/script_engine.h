// The seam for strategy code written in the scripting language. The strategy layer only sees this
// interface; the embedding layer implements it and the program hands one engine to the quant
// service at start-up. Without an engine, script strategies are not supported in this build.
#pragma once
#include <memory>
#include <string>

#include "common/json.h"
#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::quant::strategy {

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;

  // Inline scripts (entry(ctx) / exit(ctx), run in this process): the static checks and the
  // definition run. Returns the cleaned script text; throws Error with the user-facing message.
  virtual std::string validate_strategy_code(const Json& code) const = 0;

  // The runnable script of a stored inline-script document, normally from a bounded cache.
  // Throws Error when the script no longer passes its checks.
  virtual std::shared_ptr<const ScriptStrategy> compile(const Json& dsl) const = 0;
};

}  // namespace quorvane::quant::strategy
