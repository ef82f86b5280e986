#include "python/interpreter.h"

#include <mutex>
#include <string_view>

#include "common/error.h"
#include "python/exception.h"
#include "python/run_limits.h"

namespace quorvane::python {
namespace {

constexpr const wchar_t* kPythonHome = L"/usr";
constexpr std::string_view kRequiredVersion = "3.11.";

void check_status(PyStatus status, PyConfig* config) {
  if (!PyStatus_Exception(status)) return;
  if (config != nullptr) PyConfig_Clear(config);
  throw Error(ErrorKind::kRuntime, std::string("embedded Python failed to start: ") +
                                       (status.err_msg != nullptr ? status.err_msg : "unknown"));
}

void start_interpreter() {
  PyPreConfig preconfig;
  PyPreConfig_InitIsolatedConfig(&preconfig);
  preconfig.utf8_mode = 1;
  check_status(Py_PreInitialize(&preconfig), nullptr);

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.site_import = 0;
  config.write_bytecode = 0;
  config.install_signal_handlers = 0;
  config.user_site_directory = 0;
  config.use_environment = 0;
  check_status(PyConfig_SetString(&config, &config.home, kPythonHome), &config);
  check_status(PyConfig_SetString(&config, &config.program_name, L"quorvane"), &config);
  check_status(Py_InitializeFromConfig(&config), &config);
  PyConfig_Clear(&config);

  if (std::string_view(Py_GetVersion()).substr(0, kRequiredVersion.size()) != kRequiredVersion) {
    throw Error(ErrorKind::kRuntime,
                std::string("embedded Python 3.11 expected, found ") + Py_GetVersion());
  }
  install_allocation_guard();
  // Let every thread, this one included, take the lock through Gil.
  PyEval_SaveThread();
}

}  // namespace

void ensure_interpreter() {
  static std::once_flag once;
  std::call_once(once, start_interpreter);
}

Gil::Gil() {
  ensure_interpreter();
  state_ = PyGILState_Ensure();
}

Gil::~Gil() { PyGILState_Release(state_); }

PyObject* made_once(PyObject*& slot, PyObject* (*make)()) {
  if (slot != nullptr) return slot;
  PyObject* made = make();
  if (made == nullptr) throw_pending();
  if (slot == nullptr) {
    slot = made;  // kept for the life of the process
  } else {
    Py_DECREF(made);
  }
  return slot;
}

std::string interpreter_version() {
  ensure_interpreter();
  return Py_GetVersion();
}

}  // namespace quorvane::python

#if defined(__SANITIZE_ADDRESS__)
// The interpreter is never finalised: what it holds at exit is not a leak of ours. Built into
// every sanitizer build of a program that embeds it (the worker mode included), whatever its
// environment says.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }
#endif
