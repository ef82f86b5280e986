#include "python/exception.h"

#include <algorithm>

#include "common/text.h"

namespace quorvane::python {
namespace {

long long_attribute(PyObject* object, const char* name) {
  Ref value = Ref::steal(PyObject_GetAttrString(object, name));
  if (!value) {
    PyErr_Clear();
    return 0;
  }
  const long result = PyLong_Check(value.get()) ? PyLong_AsLong(value.get()) : 0;
  if (PyErr_Occurred()) PyErr_Clear();
  return result;
}

std::string text_attribute(PyObject* object, const char* name) {
  Ref value = Ref::steal(PyObject_GetAttrString(object, name));
  if (!value) {
    PyErr_Clear();
    return "";
  }
  return text_of(value.get());
}

TracebackEntry traceback_entry(PyObject* traceback) {
  TracebackEntry entry;
  entry.line = long_attribute(traceback, "tb_lineno");
  Ref frame = Ref::steal(PyObject_GetAttrString(traceback, "tb_frame"));
  Ref code = frame ? Ref::steal(PyObject_GetAttrString(frame.get(), "f_code")) : Ref();
  if (code) {
    entry.file = text_attribute(code.get(), "co_filename");
    entry.function = text_attribute(code.get(), "co_name");
  }
  if (PyErr_Occurred()) PyErr_Clear();
  return entry;
}

std::vector<TracebackEntry> traceback_entries(PyObject* exception, std::size_t max_entries) {
  std::vector<TracebackEntry> entries;
  if (max_entries == 0) return entries;
  Ref traceback = Ref::steal(PyException_GetTraceback(exception));
  while (traceback && traceback.get() != Py_None) {
    entries.push_back(traceback_entry(traceback.get()));
    if (entries.size() > max_entries) entries.erase(entries.begin());
    traceback = Ref::steal(PyObject_GetAttrString(traceback.get(), "tb_next"));
  }
  if (PyErr_Occurred()) PyErr_Clear();
  return entries;
}

}  // namespace

std::string Exception::text() const {
  return message.empty() ? type_name : type_name + ": " + message;
}

Ref take_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return Ref::steal(value);
}

Exception describe_exception(PyObject* exception, std::size_t max_traceback) {
  Exception result;
  if (exception == nullptr) {
    result.type_name = "SystemError";
    result.message = "error without an exception";
    return result;
  }
  const char* name = _PyType_Name(Py_TYPE(exception));
  result.type_name = name != nullptr ? name : "Exception";
  result.message = text_of(exception);
  result.traceback = traceback_entries(exception, max_traceback);
  return result;
}

Exception fetch_exception(std::size_t max_traceback) {
  Ref exception = take_exception();
  return describe_exception(exception.get(), max_traceback);
}

void throw_pending(ErrorKind kind) { throw Error(kind, fetch_exception().text()); }

PyObject* check(PyObject* object, ErrorKind kind) {
  if (object == nullptr) throw_pending(kind);
  return object;
}

std::string text_of(PyObject* object) {
  Ref text = Ref::steal(PyObject_Str(object));
  if (!text) {
    PyErr_Clear();
    return "";
  }
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "replace"));
  if (!bytes) {
    PyErr_Clear();
    return "";
  }
  std::string result;
  append_sanitized_utf8(result, std::string_view(PyBytes_AS_STRING(bytes.get()),
                                                 static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))));
  return result;
}

Ref make_text(std::string_view text) {
  std::string clean;
  append_sanitized_utf8(clean, text);
  return Ref::steal(check(PyUnicode_FromStringAndSize(clean.data(),
                                                      static_cast<Py_ssize_t>(clean.size()))));
}

}  // namespace quorvane::python
