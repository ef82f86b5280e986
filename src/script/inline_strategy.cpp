#include "script/inline_strategy.h"

#include <string>

#include "common/text.h"
#include "python/exception.h"
#include "python/interpreter.h"
#include "script/strategy_context.h"

namespace quorvane::script {
namespace {

using python::Ref;
using quant::strategy::ScriptResult;

Ref function_named(PyObject* globals, const char* name) {
  return Ref::borrow(PyDict_GetItemString(globals, name));
}

ScriptResult failure_result() {
  const python::Exception exception = python::fetch_exception();
  return {false, exception.type_name + ": " + utf8_cut(exception.message, kScriptMessageMaxChars)};
}

}  // namespace

InlineStrategy::InlineStrategy(DefinedStrategy defined)
    : globals_(std::move(defined.globals)),
      entry_(function_named(globals_.get(), "entry")),
      exit_(function_named(globals_.get(), "exit")) {}

InlineStrategy::~InlineStrategy() {
  python::Gil gil;
  entry_ = Ref();
  exit_ = Ref();
  globals_ = Ref();
}

ScriptResult InlineStrategy::run(quant::strategy::Side side,
                                 const quant::strategy::PreparedBars& bars, std::size_t index,
                                 const quant::strategy::PositionContext& context) const {
  python::Gil gil;
  PyObject* function = (side == quant::strategy::Side::entry ? entry_ : exit_).get();
  if (function == nullptr || !PyCallable_Check(function)) {
    return {false, "Python策略缺少 " + std::string(quant::strategy::side_name(side)) + "(ctx)"};
  }
  ContextBinding ctx(bars, index, context);
  Ref answer = Ref::steal(PyObject_CallOneArg(function, ctx.get()));
  if (!answer) return failure_result();
  const int truth = PyObject_IsTrue(answer.get());
  if (truth < 0) return failure_result();
  return {truth == 1, ""};
}

}  // namespace quorvane::script
