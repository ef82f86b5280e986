#include "python/run_limits.h"

#include <Python.h>
#include <time.h>

#include "python/exception.h"
#include "python/interpreter.h"

namespace quorvane::python {
namespace {

// How long a limited script keeps the global lock before it lets waiting threads run.
constexpr std::chrono::milliseconds kYieldInterval{5};

PyMemAllocatorEx g_raw_allocator;  // the interpreter's own, set once before any thread runs

thread_local std::size_t t_max_block_bytes = 0;  // 0: no cap on this thread
thread_local bool t_block_refused = false;
thread_local RunLimits* t_limits = nullptr;

bool refused(std::size_t bytes) {
  if (t_max_block_bytes == 0 || bytes <= t_max_block_bytes) return false;
  t_block_refused = true;
  return true;
}

void* guarded_malloc(void* ctx, std::size_t bytes) {
  return refused(bytes) ? nullptr : g_raw_allocator.malloc(ctx, bytes);
}

void* guarded_calloc(void* ctx, std::size_t count, std::size_t size) {
  if (t_max_block_bytes != 0 && size != 0 && count > t_max_block_bytes / size) {
    t_block_refused = true;
    return nullptr;
  }
  return g_raw_allocator.calloc(ctx, count, size);
}

void* guarded_realloc(void* ctx, void* block, std::size_t bytes) {
  return refused(bytes) ? nullptr : g_raw_allocator.realloc(ctx, block, bytes);
}

void guarded_free(void* ctx, void* block) { g_raw_allocator.free(ctx, block); }

// The monotonic clock at a few milliseconds' resolution, read without a system call: ample for
// a deadline of hundreds of milliseconds, and cheap enough to read at every line.
std::chrono::steady_clock::time_point coarse_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

struct RunLimitsAccess {
  // The checkpoint: stops the script once its time has run out, and lets other threads take
  // the lock now and then.
  static PyObject* checkpoint(PyObject*, PyObject*) {
    RunLimits* limits = t_limits;
    if (limits == nullptr) Py_RETURN_NONE;
    const auto now = coarse_now();
    if (limits->deadline_passed_ || now >= limits->deadline_) {
      limits->deadline_passed_ = true;
      PyErr_SetString(PyExc_TimeoutError, "the script ran past its time limit");
      return nullptr;
    }
    if (now - limits->last_yield_ >= kYieldInterval) {
      PyThreadState* state = PyEval_SaveThread();
      PyEval_RestoreThread(state);
      limits->last_yield_ = coarse_now();
    }
    Py_RETURN_NONE;
  }
};

namespace {

constexpr const char* kCheckpointName = "__quorvane_checkpoint__";

PyMethodDef kCheckpointMethod = {kCheckpointName, RunLimitsAccess::checkpoint, METH_NOARGS, nullptr};

// Inserts the checkpoint calls with the interpreter's own tree classes.
constexpr const char* kInsertSource = R"(
import ast as _ast

def insert(tree, name):
    for node in _ast.walk(tree):
        if isinstance(node, _ast.Module):
            continue
        for field in ("body", "orelse"):
            statements = getattr(node, field, None)
            if not isinstance(statements, list) or not statements:
                continue
            if not isinstance(statements[0], _ast.stmt):
                continue
            placed = []
            for statement in statements:
                call = _ast.Expr(_ast.Call(_ast.Name(name, _ast.Load()), [], []))
                placed.append(_ast.copy_location(call, statement))
                placed.append(statement)
            setattr(node, field, placed)
    _ast.fix_missing_locations(tree)
)";

PyObject* make_inserter() {
  Ref globals = Ref::steal(PyDict_New());
  if (!globals || PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) != 0) return nullptr;
  Ref result = Ref::steal(PyRun_String(kInsertSource, Py_file_input, globals.get(), globals.get()));
  if (!result) return nullptr;
  PyObject* insert = PyDict_GetItemString(globals.get(), "insert");
  Py_XINCREF(insert);
  return insert;
}

PyObject* g_inserter = nullptr;  // made once, with the global lock held

}  // namespace

void insert_checkpoints(PyObject* module) {
  Ref name = make_text(kCheckpointName);
  PyObject* insert = made_once(g_inserter, make_inserter);
  Ref done = Ref::steal(check(PyObject_CallFunctionObjArgs(insert, module, name.get(), nullptr)));
}

void bind_checkpoint(PyObject* globals) {
  Ref checkpoint = Ref::steal(check(PyCFunction_New(&kCheckpointMethod, nullptr)));
  if (PyDict_SetItemString(globals, kCheckpointName, checkpoint.get()) != 0) throw_pending();
}

void install_allocation_guard() {
  PyMem_GetAllocator(PYMEM_DOMAIN_RAW, &g_raw_allocator);
  PyMemAllocatorEx guarded{g_raw_allocator.ctx, guarded_malloc, guarded_calloc, guarded_realloc,
                           guarded_free};
  PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &guarded);
}

RunLimits::RunLimits(std::chrono::steady_clock::duration time, std::size_t max_block_bytes)
    : deadline_(coarse_now() + time), last_yield_(coarse_now()) {
  t_limits = this;
  t_max_block_bytes = max_block_bytes;
  t_block_refused = false;
}

RunLimits::~RunLimits() {
  t_max_block_bytes = 0;
  t_limits = nullptr;
}

RunLimits::Stop RunLimits::stopped() const {
  if (deadline_passed_) return Stop::kDeadline;
  // The interpreter gets over some refusals by itself (a string left uninterned, say).
  const bool out_of_memory = PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_MemoryError);
  return t_block_refused && out_of_memory ? Stop::kMemory : Stop::kNone;
}

}  // namespace quorvane::python
