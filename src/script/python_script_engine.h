// The embedded interpreter behind the strategy layer's script seam: inline-script checks and
// compiled inline scripts from a bounded cache.
#pragma once
#include <memory>
#include <string>

#include "common/json.h"
#include "quant/strategy/script_engine.h"
#include "script/script_cache.h"

namespace quorvane::script {

class PythonScriptEngine final : public quant::strategy::ScriptEngine {
 public:
  std::string validate_strategy_code(const Json& code) const override;
  // The script of dsl.python.code: a cached one when its cleaned text was compiled before
  // (it passed every check then), else checked, defined and cached now.
  std::shared_ptr<const quant::strategy::ScriptStrategy> compile(const Json& dsl) const override;

  const ScriptCache& cache() const { return cache_; }

 private:
  mutable ScriptCache cache_;
};

}  // namespace quorvane::script
