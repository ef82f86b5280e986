// Reading the interpreter's current exception into plain C++ values: its type name, its message
// (str of the exception) and the innermost entries of its traceback.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/error.h"
#include "python/ref.h"

namespace quorvane::python {

struct TracebackEntry {
  std::string file;      // the code's file name, such as "<quorvane-python-strategy>"
  std::string function;  // the code's name, such as "entry" or "<module>"
  long line = 0;
};

struct Exception {
  std::string type_name;  // the exception class's name, such as "TypeError"
  std::string message;    // str(exception); may be empty
  // The traceback's last max_traceback entries, outermost first.
  std::vector<TracebackEntry> traceback;

  // "TypeError: message", or the type name alone when the message is empty.
  std::string text() const;
};

// Takes the pending exception (and clears it). REQUIRES: the lock is held and an exception is
// pending.
Ref take_exception();
// Describes an exception object taken with take_exception.
Exception describe_exception(PyObject* exception, std::size_t max_traceback = 0);
// take_exception and describe_exception at once.
Exception fetch_exception(std::size_t max_traceback = 0);

// Throws Error(kind, text of the pending exception), clearing it.
[[noreturn]] void throw_pending(ErrorKind kind = ErrorKind::kRuntime);
// Returns object when not null, otherwise throws the pending exception as throw_pending does.
PyObject* check(PyObject* object, ErrorKind kind = ErrorKind::kRuntime);

// str(object) as UTF-8; "" when that fails (the failure is cleared). Lone surrogates are
// replaced.
std::string text_of(PyObject* object);
// A Python str from UTF-8 text; invalid sequences become U+FFFD. Throws on failure.
Ref make_text(std::string_view text);

}  // namespace quorvane::python
