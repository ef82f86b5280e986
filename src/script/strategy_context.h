// PythonStrategyContext: the read-only ctx object handed to entry(ctx) and exit(ctx). A type
// implemented here (not instantiable from scripts) that reads the prepared bar columns and the
// position directly: one getter per field, the methods value, prev, has, cross_up, cross_down,
// gt, gte, lt, lte and between. Missing values are None to the script.
#pragma once
#include <Python.h>

#include <cstddef>

#include "python/ref.h"
#include "quant/strategy/position_context.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::script {

// A ctx over bars at index for one call. The object outlives nothing it reads: when the binding
// ends, the ctx is detached and any later use raises an error in the script.
// REQUIRES: the global lock is held for the binding's whole life; index < bars.size().
class ContextBinding {
 public:
  ContextBinding(const quant::strategy::PreparedBars& bars, std::size_t index,
                 const quant::strategy::PositionContext& position);
  ~ContextBinding();
  ContextBinding(const ContextBinding&) = delete;
  ContextBinding& operator=(const ContextBinding&) = delete;

  PyObject* get() const { return object_.get(); }

 private:
  python::Ref object_;
};

}  // namespace quorvane::script
