#include "plugin/worker_plugin_validator.h"

#include "common/error.h"
#include "plugin/plugin_rules.h"
#include "python/interpreter.h"
#include "python/syntax_tree.h"

namespace quorvane::plugin::worker {
namespace {

using python::Ref;

const PluginMessages& worker_messages() {
  static const PluginMessages messages = {
      "Python plugin strategy code cannot be empty.",
      "Python plugin strategy code cannot exceed {} characters.",
      "Python plugin syntax error at line {}: {}",
      "Python plugin strategy must define on_bar(context, data).",
      "Top-level plugin constants must use simple names.",
      "Top-level plugin code may only contain docstrings, constants and functions.",
  };
  return messages;
}

[[noreturn]] void refuse(const std::string& message) { throw Error(message); }

bool is_dangerous(std::string_view name) {
  return contains(kPluginDangerousNames, name) || contains(kPluginDangerousModuleNames, name);
}

bool has_annotations(PyObject* function, PyObject* arguments) {
  for (const char* field : {"posonlyargs", "args"}) {
    for (const Ref& arg : python::node_list(arguments, field)) {
      if (python::node_field(arg.get(), "annotation").get() != Py_None) return true;
    }
  }
  return python::node_field(function, "returns").get() != Py_None;
}

}  // namespace

void WorkerPluginAstValidator::validate(PyObject* module) {
  check_plugin_top_level(module, worker_messages());
  stack_.assign(1, Ref::borrow(module));
  while (!stack_.empty()) {
    Ref node = std::move(stack_.back());
    stack_.pop_back();
    visit(node.get());
  }
}

void WorkerPluginAstValidator::push(std::vector<Ref> nodes) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack_.push_back(std::move(*it));
}

void WorkerPluginAstValidator::visit(PyObject* node) {
  const std::string_view kind = python::node_kind(node);
  if (kind == "FunctionDef") return visit_function(node);
  if (kind == "Name") {
    const std::string id = python::node_text(node, "id");
    if (id.starts_with("__")) refuse("Python plugin cannot access double-underscore names.");
    const bool read = python::node_kind(python::node_field(node, "ctx").get()) == "Load";
    if (read && is_dangerous(id)) refuse("Python plugin cannot access name: " + id + ".");
    return;
  }
  if (kind == "Attribute") {
    const std::string attr = python::node_text(node, "attr");
    if (is_private_attribute(attr)) refuse("Python plugin cannot access private attributes.");
    if (is_frame_attribute(attr)) refuse("Python plugin cannot access frame or code attribute: " + attr + ".");
    const FormatUse use = format_use(node);
    if (use.kind == FormatUse::kNotOnLiteral) refuse("Python plugin can only use " + attr + " on a text literal.");
    if (use.kind == FormatUse::kWalks) {
      refuse("Python plugin format fields cannot read attributes or items: " + use.field + ".");
    }
    return push({python::node_field(node, "value")});
  }
  if (kind == "Call") {
    Ref callee = python::node_field(node, "func");
    if (python::node_kind(callee.get()) == "Name") {
      const std::string id = python::node_text(callee.get(), "id");
      if (is_dangerous(id)) refuse("Python plugin cannot call: " + id + ".");
    }
    std::vector<Ref> parts{callee};
    for (Ref& arg : python::node_list(node, "args")) parts.push_back(std::move(arg));
    for (const Ref& keyword : python::node_list(node, "keywords")) {
      parts.push_back(python::node_field(keyword.get(), "value"));
    }
    return push(std::move(parts));
  }
  if (contains(kPluginDisallowedNodes, kind)) refuse("Python plugin strategy cannot use " + std::string(kind) + ".");
  push(python::child_nodes(node));
}

void WorkerPluginAstValidator::visit_function(PyObject* node) {
  if (!python::node_list(node, "decorator_list").empty()) refuse("Python plugin functions cannot use decorators.");
  const std::string name = python::node_text(node, "name");
  if (name.starts_with("__")) refuse("Python plugin function names cannot start with double underscores.");
  Ref arguments = python::node_field(node, "args");
  if (const std::vector<std::string>* expected = expected_parameters(name)) {
    if (positional_names(arguments.get()) != *expected || has_extra_parameters(arguments.get())) {
      refuse("Python plugin function " + name + " must use arguments: " + join_names(*expected) + ".");
    }
    if (has_annotations(node, arguments.get())) refuse("Python plugin function annotations are not allowed.");
  }
  if (first_non_constant_default(arguments.get())) refuse("Python plugin parameter defaults must be constants.");
  // Defaults and annotations are checked like the body, though they are never evaluated beyond
  // constants.
  std::vector<Ref> parts{arguments};
  if (Ref returns = python::node_field(node, "returns"); returns.get() != Py_None) parts.push_back(returns);
  for (Ref& statement : python::node_list(node, "body")) parts.push_back(std::move(statement));
  push(std::move(parts));
}

std::string validate_python_plugin_strategy_code(const Json& code) {
  python::Gil gil;
  Ref tree;
  std::string text = parse_plugin_text(code, worker_messages(), &tree);
  WorkerPluginAstValidator().validate(tree.get());
  return text;
}

}  // namespace quorvane::plugin::worker
