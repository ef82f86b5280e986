// The host's check of plugin scripts (Chinese messages): text limits, the top-level rules, the
// walk of the whole tree, then a run of the top-level definitions in a namespace restricted to
// the plugin builtins.
#pragma once
#include <Python.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "python/ref.h"

namespace quorvane::plugin {

// File name of the host's definition run.
inline constexpr const char* kPluginValidateFileName = "<quorvane-python-plugin-strategy-validate>";
// Module name bound in the definition run's namespace.
inline constexpr const char* kPluginModuleName = "quorvane_quant_plugin";

inline constexpr std::array<std::string_view, 24> kPythonPluginBlockedNames = {
    "dir",     "eval",     "exec",     "help",       "open",      "type",
    "vars",    "bytes",    "input",    "super",      "locals",    "object",
    "compile", "delattr",  "getattr",  "globals",    "setattr",   "property",
    "bytearray", "__import__", "breakpoint", "memoryview", "classmethod", "staticmethod"};

// Static checker of one plugin tree (host rules); fails with the first broken rule in the order
// of the interpreter's node visitor. Walks with its own stack. REQUIRES: the global lock is held.
class HostPluginAstValidator {
 public:
  void validate(PyObject* module);

 private:
  void visit(PyObject* node);
  void check_function(PyObject* node) const;
  std::vector<python::Ref> stack_;
};

// The cleaned text, or Error with the user-facing message. A failure of the definition run
// keeps the interpreter's message (ErrorKind::kRuntime). Takes the lock itself.
std::string validate_python_plugin_strategy_code(const Json& code);

}  // namespace quorvane::plugin
