// The process's one embedded interpreter: started on first need, isolated from the machine's
// Python environment (PYTHONHOME, PYTHONPATH, user site, shims on PATH) and running on Debian's
// python3.11 standard library; and the guard that holds its global lock on any thread.
#pragma once
#include <Python.h>

#include <string>

namespace quorvane::python {

// Starts the interpreter once per process (thread-safe; later calls return at once). After it
// returns no thread holds the global lock. Throws Error when the interpreter cannot start.
void ensure_interpreter();

// Holds the interpreter's global lock for its scope, starting the interpreter when needed.
// Usable from any thread, nested or not.
class Gil {
 public:
  Gil();
  ~Gil();
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;

 private:
  PyGILState_STATE state_;
};

// The object in slot, made by make on first use. Making it may let other threads take the
// global lock, so no other lock (such as a function-local static's guard) may be held meanwhile;
// when two threads make it, the first stored wins. make answers a new reference or nullptr with
// an exception set (then Error is thrown). REQUIRES: the global lock is held; slot is only used
// with it held.
PyObject* made_once(PyObject*& slot, PyObject* (*make)());

// The running interpreter's version text, such as "3.11.2 (main, ...) [GCC 12.2.0]".
std::string interpreter_version();

}  // namespace quorvane::python
