// What the host's and the worker's plugin code checks share: the size limit, the builtins a
// plugin sees, the refused node kinds and name sets, the constant-only rule, the frame and code
// attributes no plugin may read, and the text and top-level steps (each side with its own
// messages). REQUIRES for the functions taking nodes: the global lock is held.
#pragma once
#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "python/ref.h"

namespace quorvane::plugin {

// Longest plugin script, in code points of the cleaned text (both sides).
inline constexpr std::size_t kPythonPluginStrategyMaxChars = 128000;

// The only builtins a running plugin sees (both sides).
inline constexpr std::array<std::string_view, 27> kPythonPluginAllowedBuiltins = {
    "abs",   "all",  "any",   "bool", "dict",   "enumerate", "filter",     "float",
    "int",   "isinstance", "len", "list", "map", "max",      "min",        "print",
    "range", "round", "set",  "sorted", "str",  "sum",       "tuple",      "zip",
    "Exception", "TypeError", "ValueError"};

inline constexpr std::array<std::string_view, 17> kPluginDisallowedNodes = {
    "AsyncFor", "AsyncFunctionDef", "AsyncWith", "Await", "ClassDef", "Delete",
    "Global",   "Import",           "ImportFrom", "Lambda", "Match",  "Nonlocal",
    "Raise",    "While",            "With",       "Yield",  "YieldFrom"};

// Attributes of generators, coroutines, frames and tracebacks that lead to a frame or a code
// object, and from a frame to the globals and builtins of whatever code called the plugin.
inline constexpr std::array<std::string_view, 13> kPluginFrameAttributes = {
    "gi_frame", "gi_code",  "cr_frame",  "cr_code",    "ag_frame", "ag_code", "tb_frame",
    "tb_next",  "f_back",   "f_globals", "f_builtins", "f_locals", "f_code"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view entry : names) {
    if (entry == name) return true;
  }
  return false;
}

// A Constant, or a List, Tuple or Set of constant-only elements, or a Dict whose keys are absent
// (** entries) or constant-only and whose values are constant-only. Iterative.
bool python_plugin_constant_only(PyObject* node);

// A parameter default the definition run may evaluate: constant-only (above), or a number
// constant with a sign. Anything else could run without bound while a script is only saved.
bool python_plugin_constant_default(PyObject* node);
// The first default (positional or keyword-only) of a function's arguments node that is not a
// constant default; nullptr when all are.
python::Ref first_non_constant_default(PyObject* arguments);

// How a `.format` or `.format_map` attribute is used. Replacement fields such as
// "{0.__self__.__globals__}" read attributes and items at run time where no check can see them,
// so these methods are allowed only on a text literal whose fields name arguments alone.
struct FormatUse {
  enum Kind {
    kOther,         // not a format method
    kSafe,          // on a literal whose fields read no attribute or item
    kNotOnLiteral,  // on anything but a text literal
    kWalks,         // field: the first field that reads an attribute or an item
  };
  Kind kind = kOther;
  std::string field;
};
FormatUse format_use(PyObject* attribute);

// An attribute name starting with "_" or holding "__".
bool is_private_attribute(std::string_view attr);
bool is_frame_attribute(std::string_view attr);

// The expected positional parameter names of initialize and on_bar; nullptr for other names.
const std::vector<std::string>* expected_parameters(std::string_view function);
// The names of a function's ordinary positional parameters (positional-only ones not counted).
std::vector<std::string> positional_names(PyObject* arguments);
// The names joined by ", ".
std::string join_names(const std::vector<std::string>& names);
// Variable positional or keyword parameters, keyword-only parameters or defaults.
bool has_extra_parameters(PyObject* arguments);

struct PluginMessages {
  std::string empty;
  std::string too_long;        // with {} for the limit
  std::string syntax_error;    // with {} for the line, then {} for the parser's message
  std::string missing_on_bar;
  std::string constant_names;
  std::string top_level_only;
};

// Cleans the text and applies the empty, size and parse steps. Returns the cleaned text and the
// parsed module through tree.
std::string parse_plugin_text(const Json& code, const PluginMessages& messages, python::Ref* tree);
// The top-level rules: on_bar defined (before anything else), then each statement a docstring,
// a function or a constant assignment to plain names.
void check_plugin_top_level(PyObject* module, const PluginMessages& messages);

}  // namespace quorvane::plugin
