#include "plugin/plugin_rules.h"

#include <fmt/format.h>

#include <optional>

#include "common/error.h"
#include "common/text.h"
#include "python/exception.h"
#include "python/interpreter.h"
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

bool python_plugin_constant_default(PyObject* node) {
  if (python::node_kind(node) == "UnaryOp") {
    const std::string_view op = python::node_kind(python::node_field(node, "op").get());
    Ref operand = python::node_field(node, "operand");
    if ((op != "USub" && op != "UAdd") || python::node_kind(operand.get()) != "Constant") return false;
    PyObject* value = python::node_field(operand.get(), "value").get();
    return PyLong_Check(value) || PyFloat_Check(value) || PyComplex_Check(value);
  }
  return python_plugin_constant_only(node);
}

Ref first_non_constant_default(PyObject* arguments) {
  for (const char* field : {"defaults", "kw_defaults"}) {
    for (Ref& value : python::node_list(arguments, field)) {
      if (value.get() != Py_None && !python_plugin_constant_default(value.get())) return std::move(value);
    }
  }
  return Ref();
}

namespace {

PyObject* g_formatter_parser = nullptr;  // made once, with the global lock held

bool walks(PyObject* field) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(field);
  return PyUnicode_FindChar(field, '.', 0, length, 1) >= 0 ||
         PyUnicode_FindChar(field, '[', 0, length, 1) >= 0;
}

// A field as UTF-8, whatever surrogates the literal spelled.
std::string printable(PyObject* field) {
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(field, "utf-8", "replace"));
  if (!bytes) {
    PyErr_Clear();
    return "?";
  }
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

// The first replacement field of a format text, nested ones in format specs included, that
// walks into its argument with "." or "[". A text the format parser refuses fails the same way
// at run time, after the fields before the fault, which are checked.
std::optional<std::string> first_walking_field(PyObject* text) {
  PyObject* parser = python::made_once(g_formatter_parser, [] {
    Ref module = Ref::steal(PyImport_ImportModule("_string"));
    return module ? PyObject_GetAttrString(module.get(), "formatter_parser") : nullptr;
  });
  std::vector<Ref> pending{Ref::borrow(text)};
  while (!pending.empty()) {
    Ref current = std::move(pending.back());
    pending.pop_back();
    Ref items = Ref::steal(PyObject_CallOneArg(parser, current.get()));
    Ref iterator = items ? Ref::steal(PyObject_GetIter(items.get())) : Ref();
    for (Ref item; iterator && (item = Ref::steal(PyIter_Next(iterator.get())));) {
      PyObject* name = PyTuple_GetItem(item.get(), 1);
      PyObject* spec = PyTuple_GetItem(item.get(), 2);
      if (name == nullptr || spec == nullptr) break;
      if (PyUnicode_Check(name) && walks(name)) return printable(name);
      if (PyUnicode_Check(spec) && PyUnicode_GET_LENGTH(spec) > 0) pending.push_back(Ref::borrow(spec));
    }
    PyErr_Clear();
  }
  return std::nullopt;
}

}  // namespace

FormatUse format_use(PyObject* attribute) {
  const std::string attr = python::node_text(attribute, "attr");
  if (attr != "format" && attr != "format_map") return {};
  Ref owner = python::node_field(attribute, "value");
  if (!python::is_string_constant(owner.get())) return {FormatUse::kNotOnLiteral, {}};
  if (auto field = first_walking_field(python::node_field(owner.get(), "value").get())) {
    return {FormatUse::kWalks, *field};
  }
  return {FormatUse::kSafe, {}};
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
