// The checks of inline-script strategies: the static checker of the syntax tree and the whole
// validation (text limits, parse, checks, definition run with only the allowed builtins).
#pragma once
#include <Python.h>

#include <string>
#include <unordered_set>

#include "common/json.h"
#include "python/ref.h"

namespace quorvane::script {

// Static checker of one script's tree; fails (Error) with the first refused construct in source
// order. Use one checker per script. The walk keeps its own stack, so deep trees cannot exhaust
// the C stack. REQUIRES: the global lock is held.
class PythonStrategyAstValidator {
 public:
  void validate(PyObject* module);

 private:
  struct Item {
    python::Ref node;
    const std::unordered_set<std::string>* locals;  // nullptr outside a function
  };

  void check_top_level(PyObject* module) const;
  void visit(const Item& item);
  void visit_function(PyObject* node, const Item& item);
  void visit_assign(PyObject* node, const Item& item);
  void visit_name(PyObject* node, const Item& item) const;
  void visit_attribute(PyObject* node) const;
  void visit_call(PyObject* node, const Item& item);
  void push(std::vector<python::Ref> nodes, const std::unordered_set<std::string>* locals);

  std::vector<Item> stack_;
  // One set of local names per function, kept while the walk runs.
  std::vector<std::unique_ptr<std::unordered_set<std::string>>> scopes_;
};

// A script that passed every check: its cleaned text and the namespace its top level defined
// (entry and exit in it).
struct DefinedStrategy {
  std::string text;
  python::Ref globals;  // destroy with the lock held
};

// Every check and the definition run; throws Error with the user-facing message.
// REQUIRES: the global lock is held.
DefinedStrategy define_python_strategy(const Json& code);

// The cleaned script text, or Error with the user-facing message. Takes the lock itself.
std::string validate_python_strategy_code(const Json& code);

}  // namespace quorvane::script
