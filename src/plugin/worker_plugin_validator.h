// The plugin worker's check of plugin scripts (English messages): text limits, the top-level
// rules and the walk of function bodies. It runs nothing; the worker's "init" handler does.
#pragma once
#include <Python.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "python/ref.h"

namespace quorvane::plugin::worker {

inline constexpr std::array<std::string_view, 19> kPluginDangerousNames = {
    "dir",     "eval",    "exec",    "help",    "open",     "type",       "vars",
    "input",   "super",   "locals",  "compile", "delattr",  "getattr",    "globals",
    "setattr", "__import__", "breakpoint", "memoryview", "__builtins__"};

inline constexpr std::array<std::string_view, 16> kPluginDangerousModuleNames = {
    "io",      "os",      "sys",       "base64",   "ctypes",    "shutil",     "socket",
    "urllib",  "asyncio", "inspect",   "pathlib",  "requests",  "importlib",  "threading",
    "subprocess", "multiprocessing"};

// Static checker of one plugin tree (worker rules). REQUIRES: the global lock is held.
class WorkerPluginAstValidator {
 public:
  void validate(PyObject* module);

 private:
  void visit(PyObject* node);
  void visit_function(PyObject* node);
  void push(std::vector<python::Ref> nodes);
  std::vector<python::Ref> stack_;
};

// The cleaned text, or Error with the English message. Takes the lock itself.
std::string validate_python_plugin_strategy_code(const Json& code);

}  // namespace quorvane::plugin::worker
