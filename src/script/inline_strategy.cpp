#include "script/inline_strategy.h"

#include <fmt/format.h>

#include <string>

#include "common/error.h"
#include "common/text.h"
#include "python/exception.h"
#include "python/interpreter.h"
#include "python/run_limits.h"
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

[[noreturn]] void throw_stopped(bool by_time) {
  if (by_time) {
    throw Error(ErrorKind::kTimeout,
                fmt::format("Python策略单次运行超过 {} 毫秒，已停止", kInlineScriptCallTime.count()));
  }
  throw Error(ErrorKind::kRuntime,
              fmt::format("Python策略运行中单个对象超过 {} 字节的内存上限，已停止", kInlineScriptMaxBlockBytes));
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
  if (stopped_.load()) throw_stopped(stopped_by_time_.load());
  ContextBinding ctx(bars, index, context);
  Ref answer;
  int truth = -1;
  python::RunLimits::Stop stop = python::RunLimits::Stop::kNone;
  {
    python::RunLimits limits(kInlineScriptCallTime, kInlineScriptMaxBlockBytes);
    answer = Ref::steal(PyObject_CallOneArg(function, ctx.get()));
    if (answer) truth = PyObject_IsTrue(answer.get());
    stop = limits.stopped();
  }
  if (stop != python::RunLimits::Stop::kNone) {
    PyErr_Clear();
    stopped_by_time_.store(stop == python::RunLimits::Stop::kDeadline);
    stopped_.store(true);
    throw_stopped(stop == python::RunLimits::Stop::kDeadline);
  }
  if (truth < 0) return failure_result();
  return {truth == 1, ""};
}

}  // namespace quorvane::script
