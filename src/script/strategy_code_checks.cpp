#include "script/strategy_code_checks.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>

#include "common/error.h"
#include "common/text.h"
#include "python/exception.h"
#include "python/interpreter.h"
#include "python/run_limits.h"
#include "python/script_text.h"
#include "python/syntax_tree.h"
#include "script/strategy_vocabulary.h"

namespace quorvane::script {
namespace {

using python::Ref;

constexpr std::array<std::string_view, 8> kAllowedCompareOps = {"Eq", "NotEq", "Lt", "LtE",
                                                                 "Gt", "GtE", "Is", "IsNot"};
constexpr std::array<std::string_view, 5> kAllowedBinaryOps = {"Add", "Sub", "Mult", "Div", "Mod"};
constexpr std::array<std::string_view, 3> kAllowedUnaryOps = {"Not", "UAdd", "USub"};
constexpr std::array<std::string_view, 2> kFunctionNames = {"entry", "exit"};
constexpr std::string_view kContextName = "ctx";

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

[[noreturn]] void refuse(const std::string& message) { throw Error(message); }

bool is_name(PyObject* node, std::string_view id) {
  return python::node_kind(node) == "Name" && python::node_text(node, "id") == id;
}

bool is_load(PyObject* name_node) {
  return python::node_kind(python::node_field(name_node, "ctx").get()) == "Load";
}

// The two target rules of plain and augmented assignments.
void check_target(PyObject* target) {
  if (python::node_kind(target) != "Name") refuse("Python策略只允许简单变量赋值");
  if (python::node_text(target, "id").starts_with("_")) refuse("Python策略变量名不允许以下划线开头");
}

std::vector<Ref> assignment_targets(PyObject* node) {
  if (python::node_kind(node) == "AugAssign") return {python::node_field(node, "target")};
  return python::node_list(node, "targets");
}

// ctx plus every name assigned anywhere in the function, visiting its nodes breadth first;
// a bad target fails here, before anything else inside the function.
std::unordered_set<std::string> function_locals(PyObject* function) {
  std::unordered_set<std::string> locals{std::string(kContextName)};
  std::deque<Ref> queue{Ref::borrow(function)};
  while (!queue.empty()) {
    Ref node = std::move(queue.front());
    queue.pop_front();
    const std::string_view kind = python::node_kind(node.get());
    if (kind == "Assign" || kind == "AugAssign") {
      for (const Ref& target : assignment_targets(node.get())) {
        check_target(target.get());
        locals.insert(python::node_text(target.get(), "id"));
      }
    }
    for (Ref& child : python::child_nodes(node.get())) queue.push_back(std::move(child));
  }
  return locals;
}

void check_parameters(PyObject* function, const std::string& name) {
  Ref args = python::node_field(function, "args");
  const std::vector<Ref> positional = python::node_list(args.get(), "args");
  const bool single_ctx =
      positional.size() == 1 && python::node_text(positional[0].get(), "arg") == kContextName &&
      python::node_list(args.get(), "posonlyargs").empty() &&
      python::node_list(args.get(), "kwonlyargs").empty() &&
      python::node_list(args.get(), "defaults").empty() &&
      python::node_field(args.get(), "vararg").get() == Py_None &&
      python::node_field(args.get(), "kwarg").get() == Py_None;
  if (!single_ctx) refuse(fmt::format("Python策略函数 {} 必须使用唯一参数 ctx", name));
  if (python::node_field(positional[0].get(), "annotation").get() != Py_None ||
      python::node_field(function, "returns").get() != Py_None) {
    refuse("Python strategy function annotations are not allowed");
  }
}

}  // namespace

void PythonStrategyAstValidator::validate(PyObject* module) {
  check_top_level(module);
  stack_.clear();
  stack_.push_back({Ref::borrow(module), nullptr});
  while (!stack_.empty()) {
    const Item item = std::move(stack_.back());
    stack_.pop_back();
    visit(item);
  }
}

void PythonStrategyAstValidator::check_top_level(PyObject* module) const {
  const std::vector<Ref> body = python::node_list(module, "body");
  std::vector<std::string> functions;
  for (const Ref& statement : body) {
    if (python::node_kind(statement.get()) == "FunctionDef") {
      functions.push_back(python::node_text(statement.get(), "name"));
    }
  }
  std::sort(functions.begin(), functions.end());
  if (functions != std::vector<std::string>{"entry", "exit"}) {
    refuse("Python策略必须且只能定义 entry(ctx) 和 exit(ctx) 两个函数");
  }
  for (const Ref& statement : body) {
    const std::string_view kind = python::node_kind(statement.get());
    if (kind == "FunctionDef") continue;
    if (kind == "Expr" && python::is_string_constant(python::node_field(statement.get(), "value").get())) {
      continue;
    }
    refuse("Python策略顶层只允许函数定义和说明字符串");
  }
}

void PythonStrategyAstValidator::push(std::vector<Ref> nodes,
                                      const std::unordered_set<std::string>* locals) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack_.push_back({std::move(*it), locals});
}

void PythonStrategyAstValidator::visit(const Item& item) {
  PyObject* node = item.node.get();
  const std::string_view kind = python::node_kind(node);
  if (kind == "FunctionDef") return visit_function(node, item);
  if (kind == "Assign" || kind == "AugAssign") return visit_assign(node, item);
  if (kind == "AnnAssign") refuse("Python策略不允许使用类型标注赋值");
  if (kind == "Name") return visit_name(node, item);
  if (kind == "Attribute") return visit_attribute(node);
  if (kind == "Call") return visit_call(node, item);
  if (kind == "Compare") {
    for (const Ref& op : python::node_list(node, "ops")) {
      if (!contains(kAllowedCompareOps, python::node_kind(op.get()))) refuse("Python策略只允许常规比较运算");
    }
  } else if (kind == "BinOp") {
    if (!contains(kAllowedBinaryOps, python::node_kind(python::node_field(node, "op").get()))) {
      refuse("Python策略只允许 + - * / % 运算");
    }
  } else if (kind == "UnaryOp") {
    if (!contains(kAllowedUnaryOps, python::node_kind(python::node_field(node, "op").get()))) {
      refuse("Python策略只允许 not/+/- 一元运算");
    }
  } else if (is_disallowed_node(kind)) {
    refuse("Python策略不允许使用 " + std::string(kind));
  }
  push(python::child_nodes(node), item.locals);
}

void PythonStrategyAstValidator::visit_function(PyObject* node, const Item& item) {
  if (item.locals != nullptr) refuse("Python策略不允许定义嵌套函数");
  const std::string name = python::node_text(node, "name");
  if (!contains(kFunctionNames, name)) refuse("Python策略只允许定义 entry(ctx) 和 exit(ctx)");
  if (!python::node_list(node, "decorator_list").empty()) refuse("Python策略函数不允许使用装饰器");
  check_parameters(node, name);
  scopes_.push_back(std::make_unique<std::unordered_set<std::string>>(function_locals(node)));
  push(python::node_list(node, "body"), scopes_.back().get());
}

void PythonStrategyAstValidator::visit_assign(PyObject* node, const Item& item) {
  for (const Ref& target : assignment_targets(node)) check_target(target.get());
  push({python::node_field(node, "value")}, item.locals);
}

void PythonStrategyAstValidator::visit_name(PyObject* node, const Item& item) const {
  const std::string id = python::node_text(node, "id");
  if (id.starts_with("_")) refuse("Python策略不允许访问以下划线开头的名称");
  if (!is_load(node)) return;
  const bool local = item.locals != nullptr && item.locals->count(id) > 0;
  if (!local && !is_allowed_builtin(id)) refuse("Python策略不允许访问名称：" + id);
}

void PythonStrategyAstValidator::visit_attribute(PyObject* node) const {
  const std::string attr = python::node_text(node, "attr");
  if (attr.starts_with("_")) refuse("Python策略不允许访问私有属性");
  if (!is_name(python::node_field(node, "value").get(), kContextName)) {
    refuse("Python策略只允许通过 ctx 读取行情字段或调用上下文方法");
  }
  if (!is_context_method(attr) && !is_python_indicator_name(attr)) {
    refuse("Python策略不支持 ctx." + attr);
  }
}

void PythonStrategyAstValidator::visit_call(PyObject* node, const Item& item) {
  if (!python::node_list(node, "keywords").empty()) refuse("Python策略函数调用只允许位置参数");
  Ref callee = python::node_field(node, "func");
  const std::string_view kind = python::node_kind(callee.get());
  if (kind == "Name") {
    const std::string id = python::node_text(callee.get(), "id");
    if (!is_allowed_builtin(id)) refuse("Python策略不允许调用函数：" + id);
  } else if (kind == "Attribute") {
    if (!is_name(python::node_field(callee.get(), "value").get(), kContextName)) {
      refuse("Python策略只允许调用 ctx 上下文方法");
    }
    const std::string attr = python::node_text(callee.get(), "attr");
    if (!is_context_method(attr)) refuse("Python策略不允许调用 ctx." + attr);
  } else {
    refuse("Python策略包含不允许的函数调用");
  }
  push(python::node_list(node, "args"), item.locals);
}

DefinedStrategy define_python_strategy(const Json& code) {
  std::string text = python::clean_script_text(code);
  if (text.empty()) refuse("Python策略代码不能为空");
  if (utf8_length(text) > kPythonStrategyMaxChars) {
    refuse(fmt::format("Python策略代码不能超过 {} 个字符", kPythonStrategyMaxChars));
  }
  Ref tree;
  try {
    tree = python::parse_module(text);
  } catch (const python::ParseFailure& failure) {
    refuse(fmt::format("Python策略语法错误：第 {} 行 {}", failure.line(), failure.detail()));
  }
  PythonStrategyAstValidator().validate(tree.get());
  // The bounds of each call are checked before every statement of entry and exit.
  python::insert_checkpoints(tree.get());
  Ref compiled = python::compile_tree(tree.get(), kPythonStrategyFileName);
  Ref globals = python::restricted_namespace(kPythonStrategyAllowedBuiltins);
  python::bind_checkpoint(globals.get());
  python::run_module(compiled.get(), globals.get());
  for (const char* name : {"entry", "exit"}) {
    PyObject* function = PyDict_GetItemString(globals.get(), name);
    if (function == nullptr || !PyCallable_Check(function)) {
      refuse("Python策略必须提供可调用的 entry(ctx) 和 exit(ctx)");
    }
  }
  return {std::move(text), std::move(globals)};
}

std::string validate_python_strategy_code(const Json& code) {
  python::Gil gil;
  DefinedStrategy defined = define_python_strategy(code);
  return std::move(defined.text);
}

}  // namespace quorvane::script
