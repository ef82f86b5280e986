// Bounds on script code run by one thread: a deadline, checked at checkpoints compiled in
// before every statement of the script's functions (where the global lock is also offered to
// waiting threads every few milliseconds, which straight-line code never does by itself), and
// a cap on any single block of memory the interpreter asks for. The cap keeps each step short as
// well as small: no huge number, text or list can be made, so no single operation runs long
// between two checkpoints.
#pragma once
#include <chrono>
#include <cstddef>

#include "python/ref.h"

namespace quorvane::python {

// Wraps the interpreter's raw allocator so that a thread inside a RunLimits scope is refused
// blocks above its cap (the interpreter raises MemoryError). Called once, while the interpreter
// starts and before any other thread uses it.
void install_allocation_guard();

// Adds a call of the checkpoint before every statement in the bodies of a module's functions
// and their blocks (locations copied from the statement). The module's own statements get none.
// REQUIRES: the global lock is held; the tree passed the script's checks (which refuse the
// checkpoint's name, as every name starting with "_").
void insert_checkpoints(PyObject* module);
// Binds the checkpoint under its name in a namespace the checkpointed code runs in.
void bind_checkpoint(PyObject* globals);

class RunLimits {
 public:
  enum class Stop {
    kNone,
    kDeadline,  // the time ran out; the script was stopped with TimeoutError
    kMemory,    // a block above the cap was refused and the script failed with MemoryError
  };

  // REQUIRES: the global lock is held for the whole scope, and no other scope is open on this
  // thread.
  RunLimits(std::chrono::steady_clock::duration time, std::size_t max_block_bytes);
  ~RunLimits();
  RunLimits(const RunLimits&) = delete;
  RunLimits& operator=(const RunLimits&) = delete;

  // Why the script failed, if a bound made it fail. REQUIRES: the script's exception, if any,
  // is still pending.
  Stop stopped() const;

 private:
  friend struct RunLimitsAccess;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point last_yield_;
  bool deadline_passed_ = false;
};

}  // namespace quorvane::python
