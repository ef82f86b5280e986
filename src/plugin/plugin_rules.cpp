#include "plugin/plugin_rules.h"

#include <fmt/format.h>

#include "common/error.h"
#include "common/text.h"
#include "python/script_text.h"
#include "python/syntax_tree.h"

namespace quorvane::plugin {
namespace {

using python::Ref;

bool is_container(std::string_view kind) { return kind == "List" || kind == "Tuple" || kind == "Set"; }

bool plain_constant_targets(PyObject* assignment) {
  for (const Ref& target : python::node_list(assignment, "targets")) {
    if (python::node_kind(target.get()) != "Name") return false;
    if (python::node_text(target.get(), "id").starts_with("__")) return false;
  }
  return true;
}

}  // namespace

bool python_plugin_constant_only(PyObject* node) {
  std::vector<Ref> pending{Ref::borrow(node)};
  while (!pending.empty()) {
    Ref current = std::move(pending.back());
    pending.pop_back();
    const std::string_view kind = python::node_kind(current.get());
    if (kind == "Constant") continue;
    if (is_container(kind)) {
      for (Ref& element : python::node_list(current.get(), "elts")) pending.push_back(std::move(element));
    } else if (kind == "Dict") {
      for (Ref& key : python::node_list(current.get(), "keys")) {
        if (key.get() != Py_None) pending.push_back(std::move(key));
      }
      for (Ref& value : python::node_list(current.get(), "values")) pending.push_back(std::move(value));
    } else {
      return false;
    }
  }
  return true;
}

bool is_private_attribute(std::string_view attr) {
  return attr.starts_with("_") || attr.find("__") != std::string_view::npos;
}

bool is_frame_attribute(std::string_view attr) { return contains(kPluginFrameAttributes, attr); }

const std::vector<std::string>* expected_parameters(std::string_view function) {
  static const std::vector<std::string> initialize = {"context"};
  static const std::vector<std::string> on_bar = {"context", "data"};
  if (function == "initialize") return &initialize;
  if (function == "on_bar") return &on_bar;
  return nullptr;
}

std::vector<std::string> positional_names(PyObject* arguments) {
  std::vector<std::string> names;
  for (const Ref& arg : python::node_list(arguments, "args")) {
    names.push_back(python::node_text(arg.get(), "arg"));
  }
  return names;
}

std::string join_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool has_extra_parameters(PyObject* arguments) {
  return python::node_field(arguments, "vararg").get() != Py_None ||
         python::node_field(arguments, "kwarg").get() != Py_None ||
         !python::node_list(arguments, "kwonlyargs").empty() ||
         !python::node_list(arguments, "defaults").empty();
}

std::string parse_plugin_text(const Json& code, const PluginMessages& messages, Ref* tree) {
  std::string text = python::clean_script_text(code);
  if (text.empty()) throw Error(messages.empty);
  if (utf8_length(text) > kPythonPluginStrategyMaxChars) {
    throw Error(fmt::format(fmt::runtime(messages.too_long), kPythonPluginStrategyMaxChars));
  }
  try {
    *tree = python::parse_module(text);
  } catch (const python::ParseFailure& failure) {
    throw Error(fmt::format(fmt::runtime(messages.syntax_error), failure.line(), failure.detail()));
  }
  return text;
}

void check_plugin_top_level(PyObject* module, const PluginMessages& messages) {
  const std::vector<Ref> body = python::node_list(module, "body");
  bool has_on_bar = false;
  for (const Ref& statement : body) {
    has_on_bar = has_on_bar || (python::node_kind(statement.get()) == "FunctionDef" &&
                                python::node_text(statement.get(), "name") == "on_bar");
  }
  if (!has_on_bar) throw Error(messages.missing_on_bar);
  for (const Ref& statement : body) {
    const std::string_view kind = python::node_kind(statement.get());
    Ref value = python::node_field(statement.get(), "value");
    if (kind == "FunctionDef") continue;
    if (kind == "Expr" && python::is_string_constant(value.get())) continue;
    if (kind == "Assign" && python_plugin_constant_only(value.get())) {
      if (!plain_constant_targets(statement.get())) throw Error(messages.constant_names);
      continue;
    }
    throw Error(messages.top_level_only);
  }
}

}  // namespace quorvane::plugin
