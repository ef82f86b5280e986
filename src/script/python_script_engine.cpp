#include "script/python_script_engine.h"

#include "common/json_reading.h"
#include "python/interpreter.h"
#include "python/script_text.h"
#include "script/inline_strategy.h"
#include "script/strategy_code_checks.h"

namespace quorvane::script {

std::string PythonScriptEngine::validate_strategy_code(const Json& code) const {
  return validate_python_strategy_code(code);
}

std::shared_ptr<const quant::strategy::ScriptStrategy> PythonScriptEngine::compile(
    const Json& dsl) const {
  const Json& code = member_or_null(member_or_null(dsl, "python"), "code");
  const std::string text = python::clean_script_text(code);
  if (auto cached = cache_.find(text)) return cached;
  std::shared_ptr<const quant::strategy::ScriptStrategy> script;
  {
    python::Gil gil;
    script = std::make_shared<InlineStrategy>(define_python_strategy(code));
  }
  return cache_.insert(text, std::move(script));
}

}  // namespace quorvane::script
