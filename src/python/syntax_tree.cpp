#include "python/syntax_tree.h"

#include <atomic>

#include "python/exception.h"

namespace quorvane::python {
namespace {

constexpr const char* kParseFileName = "<unknown>";

// Not a function-local static: its guard would stay taken while the import lets the lock of
// the interpreter go, and a thread waiting on the guard with that lock held would never let
// the import finish. Callers hold the lock; two threads may both import, and one keeps its answer.
PyObject* ast_base_type() {
  static std::atomic<PyObject*> type{nullptr};
  if (PyObject* known = type.load()) return known;
  Ref module = Ref::steal(check(PyImport_ImportModule("_ast")));
  PyObject* found = check(PyObject_GetAttrString(module.get(), "AST"));  // kept for the process
  PyObject* expected = nullptr;
  if (type.compare_exchange_strong(expected, found)) return found;
  Py_DECREF(found);
  return expected;
}

PyObject* builtin(const char* name) {
  PyObject* builtins = PyEval_GetBuiltins();
  PyObject* function = builtins != nullptr ? PyDict_GetItemString(builtins, name) : nullptr;
  if (function == nullptr) throw Error(ErrorKind::kRuntime, std::string("missing builtin ") + name);
  return function;
}

// compile(source, file_name, "exec", flags, dont_inherit=True).
Ref call_compile(PyObject* source, const char* file_name, int flags) {
  Ref name = Ref::steal(check(PyUnicode_FromString(file_name)));
  Ref result = Ref::steal(PyObject_CallFunction(builtin("compile"), "OOsii", source, name.get(),
                                                "exec", flags, 1));
  return result;
}

}  // namespace

Ref parse_module(std::string_view text) {
  Ref source = make_text(text);
  Ref tree = call_compile(source.get(), kParseFileName, PyCF_ONLY_AST);
  if (tree) return tree;
  Ref exception = take_exception();
  if (PyErr_GivenExceptionMatches(exception.get(), PyExc_SyntaxError)) {
    Ref line = Ref::steal(PyObject_GetAttrString(exception.get(), "lineno"));
    if (!line) PyErr_Clear();
    long number = line && PyLong_Check(line.get()) ? PyLong_AsLong(line.get()) : 0;
    if (PyErr_Occurred()) {
      PyErr_Clear();
      number = 0;
    }
    Ref message = Ref::steal(PyObject_GetAttrString(exception.get(), "msg"));
    if (!message) PyErr_Clear();
    throw ParseFailure(number, message ? text_of(message.get()) : "");
  }
  const Exception described = describe_exception(exception.get());
  throw ParseFailure(0, described.message.empty() ? described.type_name : described.text());
}

std::string_view node_kind(PyObject* node) { return _PyType_Name(Py_TYPE(node)); }

bool is_node(PyObject* object) {
  const int result = PyObject_IsInstance(object, ast_base_type());
  if (result < 0) throw_pending();
  return result == 1;
}

Ref node_field(PyObject* node, const char* name) {
  Ref value = Ref::steal(PyObject_GetAttrString(node, name));
  if (value) return value;
  PyErr_Clear();
  return Ref::borrow(Py_None);
}

std::vector<Ref> node_list(PyObject* node, const char* name) {
  std::vector<Ref> items;
  Ref list = node_field(node, name);
  if (!PyList_Check(list.get())) return items;
  const Py_ssize_t size = PyList_GET_SIZE(list.get());
  items.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) items.push_back(Ref::borrow(PyList_GET_ITEM(list.get(), i)));
  return items;
}

std::string node_text(PyObject* node, const char* name) {
  Ref value = node_field(node, name);
  return PyUnicode_Check(value.get()) ? text_of(value.get()) : std::string();
}

std::vector<Ref> child_nodes(PyObject* node) {
  std::vector<Ref> children;
  Ref fields = node_field(reinterpret_cast<PyObject*>(Py_TYPE(node)), "_fields");
  if (!PyTuple_Check(fields.get())) return children;
  for (Py_ssize_t f = 0; f < PyTuple_GET_SIZE(fields.get()); ++f) {
    Ref value = Ref::steal(PyObject_GetAttr(node, PyTuple_GET_ITEM(fields.get(), f)));
    if (!value) {
      PyErr_Clear();
      continue;
    }
    if (is_node(value.get())) {
      children.push_back(std::move(value));
    } else if (PyList_Check(value.get())) {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value.get()); ++i) {
        PyObject* item = PyList_GET_ITEM(value.get(), i);
        if (is_node(item)) children.push_back(Ref::borrow(item));
      }
    }
  }
  return children;
}

bool is_string_constant(PyObject* node) {
  if (node_kind(node) != "Constant") return false;
  return PyUnicode_Check(node_field(node, "value").get());
}

Ref compile_tree(PyObject* tree, const char* file_name, int flags) {
  Ref code = call_compile(tree, file_name, flags);
  if (!code) throw Error(ErrorKind::kInvalidInput, text_of(take_exception().get()));
  return code;
}

Ref restricted_namespace(std::span<const std::string_view> builtins,
                         std::string_view module_name) {
  Ref allowed = Ref::steal(check(PyDict_New()));
  for (std::string_view name : builtins) {
    const std::string key(name);
    if (PyDict_SetItemString(allowed.get(), key.c_str(), builtin(key.c_str())) != 0) {
      throw_pending();
    }
  }
  Ref globals = Ref::steal(check(PyDict_New()));
  if (PyDict_SetItemString(globals.get(), "__builtins__", allowed.get()) != 0) throw_pending();
  if (!module_name.empty()) {
    Ref name = make_text(module_name);
    if (PyDict_SetItemString(globals.get(), "__name__", name.get()) != 0) throw_pending();
  }
  return globals;
}

void run_module(PyObject* code, PyObject* globals) {
  Ref result = Ref::steal(PyEval_EvalCode(code, globals, globals));
  if (!result) throw_pending(ErrorKind::kRuntime);
}

}  // namespace quorvane::python
