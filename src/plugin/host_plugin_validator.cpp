#include "plugin/host_plugin_validator.h"

#include "common/error.h"
#include "plugin/plugin_rules.h"
#include "python/exception.h"
#include "python/interpreter.h"
#include "python/syntax_tree.h"

namespace quorvane::plugin {
namespace {

using python::Ref;

const PluginMessages& host_messages() {
  static const PluginMessages messages = {
      "专业Python策略代码不能为空",
      "专业Python策略代码不能超过 {} 个字符",
      "专业Python策略语法错误：第 {} 行 {}",
      "专业Python策略必须定义 on_bar(context, data)",
      "专业Python策略顶层常量必须使用普通变量名",
      "专业Python策略顶层只允许说明字符串、常量赋值和函数定义",
  };
  return messages;
}

[[noreturn]] void refuse(const std::string& message) { throw Error(message); }

// The definition run and the callable checks after it.
void run_definitions(PyObject* tree) {
  // Annotations stay text: the run evaluates nothing but constants and definitions.
  Ref compiled = python::compile_tree(tree, kPluginValidateFileName, python::kLazyAnnotations);
  Ref globals = python::restricted_namespace(kPythonPluginAllowedBuiltins, kPluginModuleName);
  Ref result = Ref::steal(PyEval_EvalCode(compiled.get(), globals.get(), globals.get()));
  if (!result) {
    const python::Exception failure = python::fetch_exception();
    throw Error(ErrorKind::kRuntime, failure.message.empty() ? failure.type_name : failure.message);
  }
  PyObject* initialize = PyDict_GetItemString(globals.get(), "initialize");
  if (initialize != nullptr && !PyCallable_Check(initialize)) refuse("专业Python策略 initialize 必须可调用");
  PyObject* on_bar = PyDict_GetItemString(globals.get(), "on_bar");
  if (on_bar == nullptr || !PyCallable_Check(on_bar)) {
    refuse("专业Python策略必须提供可调用的 on_bar(context, data)");
  }
}

}  // namespace

void HostPluginAstValidator::validate(PyObject* module) {
  check_plugin_top_level(module, host_messages());
  stack_.assign(1, Ref::borrow(module));
  while (!stack_.empty()) {
    Ref node = std::move(stack_.back());
    stack_.pop_back();
    visit(node.get());
  }
}

void HostPluginAstValidator::visit(PyObject* node) {
  const std::string_view kind = python::node_kind(node);
  if (kind == "FunctionDef") {
    check_function(node);
  } else if (kind == "Name") {
    const std::string id = python::node_text(node, "id");
    if (id.starts_with("__") || contains(kPythonPluginBlockedNames, id)) {
      refuse("专业Python策略不允许访问名称：" + id);
    }
  } else if (kind == "Attribute") {
    const std::string attr = python::node_text(node, "attr");
    if (is_private_attribute(attr)) refuse("专业Python策略不允许访问私有属性");
    if (is_frame_attribute(attr)) refuse("专业Python策略不允许访问运行帧或代码对象属性：" + attr);
    const FormatUse use = format_use(node);
    if (use.kind == FormatUse::kNotOnLiteral) refuse("专业Python策略只允许在字符串字面量上使用 " + attr);
    if (use.kind == FormatUse::kWalks) refuse("专业Python策略格式字段不允许读取属性或下标：" + use.field);
  } else if (contains(kPluginDisallowedNodes, kind)) {
    refuse("专业Python策略不允许使用 " + std::string(kind));
  }
  std::vector<Ref> children = python::child_nodes(node);
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack_.push_back(std::move(*it));
}

void HostPluginAstValidator::check_function(PyObject* node) const {
  if (!python::node_list(node, "decorator_list").empty()) refuse("专业Python策略函数不允许使用装饰器");
  const std::string name = python::node_text(node, "name");
  if (name.starts_with("__")) refuse("专业Python策略函数名不允许使用双下划线");
  Ref arguments = python::node_field(node, "args");
  if (const std::vector<std::string>* expected = expected_parameters(name)) {
    if (positional_names(arguments.get()) != *expected) {
      refuse("专业Python策略函数 " + name + " 参数必须是 " + join_names(*expected));
    }
    if (has_extra_parameters(arguments.get())) {
      refuse("initialize/on_bar 不允许使用可变参数、关键字专用参数或默认参数");
    }
  }
  if (first_non_constant_default(arguments.get())) refuse("专业Python策略参数默认值只能是常量");
}

std::string validate_python_plugin_strategy_code(const Json& code) {
  python::Gil gil;
  Ref tree;
  std::string text = parse_plugin_text(code, host_messages(), &tree);
  HostPluginAstValidator().validate(tree.get());
  run_definitions(tree.get());
  return text;
}

}  // namespace quorvane::plugin
