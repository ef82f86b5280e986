#include "plugin/worker_runtime.h"

#include <cstdlib>

#include "common/error.h"
#include "common/json.h"
#include "platform/confinement.h"
#include "plugin/plugin_rules.h"
#include "plugin/worker_glue_source.h"
#include "plugin/worker_json.h"
#include "plugin/worker_plugin_validator.h"
#include "python/exception.h"
#include "python/interpreter.h"

namespace quorvane::plugin {
namespace {

using python::Ref;

// validate_worker_code(code): the worker check on a text (None counts as empty); the cleaned
// text, or ValueError with the check's message.
PyObject* validate_worker_code(PyObject* /*self*/, PyObject* code) {
  try {
    Json value;
    if (code != Py_None) value = python::text_of(code);
    const std::string cleaned = worker::validate_python_plugin_strategy_code(value);
    return python::make_text(cleaned).release();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
    return nullptr;
  }
}

PyMethodDef kValidateMethod = {"validate_worker_code", validate_worker_code, METH_O, nullptr};

void set_global(PyObject* globals, const char* name, PyObject* value) {
  if (PyDict_SetItemString(globals, name, value) != 0) python::throw_pending();
}

Ref load_glue() {
  Ref globals = Ref::steal(python::check(PyDict_New()));
  set_global(globals.get(), "__builtins__", PyEval_GetBuiltins());
  set_global(globals.get(), "__name__", python::make_text("quorvane_plugin_worker").get());
  Ref validate = Ref::steal(python::check(PyCFunction_New(&kValidateMethod, nullptr)));
  set_global(globals.get(), "validate_worker_code", validate.get());
  Ref result = Ref::steal(
      python::check(PyRun_String(kWorkerGlueSource, Py_file_input, globals.get(), globals.get())));
  return globals;
}

Ref make_worker(PyObject* globals) {
  Ref names = Ref::steal(python::check(PyTuple_New(kPythonPluginAllowedBuiltins.size())));
  for (std::size_t i = 0; i < kPythonPluginAllowedBuiltins.size(); ++i) {
    PyTuple_SET_ITEM(names.get(), i, python::make_text(kPythonPluginAllowedBuiltins[i]).release());
  }
  PyObject* worker_class = python::check(PyDict_GetItemString(globals, "Worker"));
  return Ref::steal(python::check(PyObject_CallOneArg(worker_class, names.get())));
}

std::string ascii_text(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return R"({"ok":false,"error":"ValueError: response could not be written","trace":""})";
  }
  return std::string(data, static_cast<std::size_t>(size));
}

WorkerLineResult read_result(PyObject* result) {
  WorkerLineResult out;
  if (!PyTuple_Check(result) || PyTuple_GET_SIZE(result) != 2) return out;
  PyObject* responses = PyTuple_GET_ITEM(result, 0);
  if (PyList_Check(responses)) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(responses); ++i) {
      out.responses.push_back(ascii_text(PyList_GET_ITEM(responses, i)));
    }
  }
  out.closed = PyTuple_GET_ITEM(result, 1) == Py_True;
  return out;
}

}  // namespace

WorkerRuntime::WorkerRuntime() {
  python::Gil gil;
  Ref globals = load_glue();
  Ref configure = Ref::borrow(PyDict_GetItemString(globals.get(), "_configure_streams"));
  if (configure) Ref::steal(python::check(PyObject_CallNoArgs(configure.get())));
  worker_ = make_worker(globals.get());
}

WorkerRuntime::~WorkerRuntime() {
  python::Gil gil;
  worker_ = Ref();
}

WorkerLineResult WorkerRuntime::handle_line(std::string_view line) {
  python::Gil gil;
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace"));
  Ref result =
      text ? Ref::steal(PyObject_CallMethod(worker_.get(), "handle_line", "O", text.get())) : Ref();
  if (!result) {
    // Only a failure of the handlers themselves (such as memory) gets here.
    const python::Exception failure = python::fetch_exception();
    WorkerLineResult out;
    Json response = {{"ok", false}, {"error", failure.text()}, {"trace", ""}};
    out.responses.push_back(worker_json(response));
    return out;
  }
  return read_result(result.get());
}

namespace {

void confine_worker() {
  const std::vector<std::string> refused = platform::confine_current_process(
      {kPluginWorkerAddressSpaceBytes, kPluginWorkerCpuSeconds});
  if (refused.empty()) return;
  std::string line = "Python plugin worker runs with less confinement:";
  for (std::size_t i = 0; i < refused.size(); ++i) line += (i == 0 ? " " : "; ") + refused[i];
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int run_plugin_worker_main(std::FILE* input, std::FILE* output) {
  confine_worker();
  WorkerRuntime runtime;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  while ((length = ::getline(&buffer, &capacity, input)) >= 0) {
    const WorkerLineResult result =
        runtime.handle_line(std::string_view(buffer, static_cast<std::size_t>(length)));
    for (const std::string& response : result.responses) {
      std::fwrite(response.data(), 1, response.size(), output);
      std::fputc('\n', output);
      std::fflush(output);
    }
    if (result.closed) break;
  }
  std::free(buffer);
  return 0;
}

}  // namespace quorvane::plugin
