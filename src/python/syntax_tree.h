// The interpreter's syntax trees seen from C++: parsing a module with the interpreter's own
// parser (no constant folding), node kinds and fields, children in the order the interpreter's
// node visitor yields them, compiling a checked tree and running it in a namespace restricted to
// chosen builtins. Walks are left to the callers, which keep their own explicit stacks.
// REQUIRES for all: the global lock is held.
#pragma once
#include <Python.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "python/ref.h"

namespace quorvane::python {

// A text the parser refuses: a syntax error with its 1-based line (0 when unknown) and the
// parser's message, or an absurdly nested text refused with RecursionError or MemoryError (line
// 0, the exception's text).
class ParseFailure : public Error {
 public:
  ParseFailure(long line, const std::string& detail)
      : Error(detail), line_(line), detail_(detail) {}
  long line() const { return line_; }
  const std::string& detail() const { return detail_; }

 private:
  long line_;
  std::string detail_;
};

// Parses text as a module (statement mode) under the file name "<unknown>"; throws ParseFailure.
Ref parse_module(std::string_view text);

// The node's kind as named in the grammar: "FunctionDef", "Name", "Add", "Load" ...
std::string_view node_kind(PyObject* node);
bool is_node(PyObject* object);
// The named field; None when the node lacks it.
Ref node_field(PyObject* node, const char* name);
// The items of a list field (empty when the field is not a list).
std::vector<Ref> node_list(PyObject* node, const char* name);
// A text field such as Name.id or Attribute.attr; "" when absent or not text.
std::string node_text(PyObject* node, const char* name);
// The direct children in the order of the grammar's fields, list items in order.
std::vector<Ref> child_nodes(PyObject* node);
// A Constant whose value is a str.
bool is_string_constant(PyObject* node);

// Compiler flag: annotations are kept as their source text and never evaluated.
inline constexpr int kLazyAnnotations = CO_FUTURE_ANNOTATIONS;

// Compiles a module tree under file_name with the given compiler flags; a compile-time refusal
// (such as 'break' outside a loop) throws Error whose message is the interpreter's text of that
// error.
Ref compile_tree(PyObject* tree, const char* file_name, int flags = 0);

// A fresh global namespace whose builtins are only the named functions of the interpreter's
// builtins module; module_name, when not empty, is bound as __name__.
Ref restricted_namespace(std::span<const std::string_view> builtins,
                         std::string_view module_name = {});
// Runs a compiled module in the namespace (used as globals and locals). Throws Error(kRuntime)
// with the text of any exception raised ("TypeError: ...").
void run_module(PyObject* code, PyObject* globals);

}  // namespace quorvane::python
