// Plugin code checks on both sides: one row per rule with the host's and the worker's answer,
// the size limit after line-end cleaning, the host's definition run, known escape attempts and
// attribute reads inside format strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "plugin/host_plugin_validator.h"
#include "plugin/plugin_rules.h"
#include "plugin/worker_plugin_validator.h"
#include "python/exception.h"
#include "python/interpreter.h"
#include "python/syntax_tree.h"

namespace quorvane::plugin {
namespace {

template <class Validate>
std::string outcome(Validate validate, const std::string& code) {
  try {
    validate(Json(code));
    return "";
  } catch (const Error& error) {
    return error.what();
  }
}
std::string host(const std::string& code) { return outcome(validate_python_plugin_strategy_code, code); }
std::string worker(const std::string& code) {
  return outcome(worker::validate_python_plugin_strategy_code, code);
}

const std::string kOnBar = "def on_bar(context, data):\n    return []\n";
std::string body(const std::string& lines) { return "def on_bar(context, data):\n" + lines + "\n"; }

struct Case {
  std::string code;
  std::string host;    // "" when the host passes it
  std::string worker;  // "" when the worker passes it
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(host(c.code), c.host) << c.code;
    EXPECT_EQ(worker(c.code), c.worker) << c.code;
  }
}

TEST(PluginValidators, MessagesOfEveryRuleOnBothSides) {
  expect_cases({
      {" \r\n\t\r ", "专业Python策略代码不能为空", "Python plugin strategy code cannot be empty."},
      {"def on_bar(context, data):\n    return (", "专业Python策略语法错误：第 2 行 '(' was never closed",
       "Python plugin syntax error at line 2: '(' was never closed"},
      {"import os\ndef helper():\n    pass", "专业Python策略必须定义 on_bar(context, data)",
       "Python plugin strategy must define on_bar(context, data)."},
      {"import os\n" + kOnBar, "专业Python策略顶层只允许说明字符串、常量赋值和函数定义",
       "Top-level plugin code may only contain docstrings, constants and functions."},
      {"LIMIT = -1\n" + kOnBar, "专业Python策略顶层只允许说明字符串、常量赋值和函数定义",
       "Top-level plugin code may only contain docstrings, constants and functions."},
      {"A, B = (1, 2)\n" + kOnBar, "专业Python策略顶层常量必须使用普通变量名",
       "Top-level plugin constants must use simple names."},
      {"__X = 1\n" + kOnBar, "专业Python策略顶层常量必须使用普通变量名",
       "Top-level plugin constants must use simple names."},
      {"'''doc'''\nA = B = 1\nC = (1, 2)\nD = {'k': [1, 2.5]}\nE = {**{}}\n" + kOnBar + "'''more'''", "", ""},
      {"@print\n" + kOnBar, "专业Python策略函数不允许使用装饰器", "Python plugin functions cannot use decorators."},
      {kOnBar + "def __helper():\n    pass", "专业Python策略函数名不允许使用双下划线",
       "Python plugin function names cannot start with double underscores."},
      {"def on_bar(ctx, data):\n    pass", "专业Python策略函数 on_bar 参数必须是 context, data",
       "Python plugin function on_bar must use arguments: context, data."},
      {kOnBar + "def initialize(context, extra):\n    pass", "专业Python策略函数 initialize 参数必须是 context",
       "Python plugin function initialize must use arguments: context."},
      {"def on_bar(context, data, /):\n    pass", "专业Python策略函数 on_bar 参数必须是 context, data",
       "Python plugin function on_bar must use arguments: context, data."},
      {"def on_bar(context, data=None):\n    pass", "initialize/on_bar 不允许使用可变参数、关键字专用参数或默认参数",
       "Python plugin function on_bar must use arguments: context, data."},
      {"def on_bar(context, data, *rest):\n    pass", "initialize/on_bar 不允许使用可变参数、关键字专用参数或默认参数",
       "Python plugin function on_bar must use arguments: context, data."},
      {"def on_bar(context: dict, data):\n    pass", "", "Python plugin function annotations are not allowed."},
      {kOnBar + "def helper(x: int) -> int:\n    return x", "", ""},
      {body("    os = 1\n    return os"), "", "Python plugin cannot access name: os."},
      {body("    os = 1"), "", ""},
      {body("    return object"), "专业Python策略不允许访问名称：object", ""},
      {body("    return getattr(data, 'x')"), "专业Python策略不允许访问名称：getattr",
       "Python plugin cannot call: getattr."},
      {body("    return __name__"), "专业Python策略不允许访问名称：__name__",
       "Python plugin cannot access double-underscore names."},
      {body("    return data._rows"), "专业Python策略不允许访问私有属性", "Python plugin cannot access private attributes."},
      {body("    return data.a__b"), "专业Python策略不允许访问私有属性", "Python plugin cannot access private attributes."},
      {body("    while True:\n        pass"), "专业Python策略不允许使用 While", "Python plugin strategy cannot use While."},
      {body("    return lambda: 1"), "专业Python策略不允许使用 Lambda", "Python plugin strategy cannot use Lambda."},
      {body("    for x in [1]:\n        pass\n    try:\n        y = [v for v in {1: 2}]\n    except Exception:\n"
            "        pass\n    assert (z := 1)\n    return f'{y!r:>4}'"), "", ""},
      {"def on_bar(context, data, x=print):\n    pass", "专业Python策略函数 on_bar 参数必须是 context, data",
       "Python plugin function on_bar must use arguments: context, data."},
      {kOnBar + "def helper(x=vars):\n    pass", "专业Python策略参数默认值只能是常量", "Python plugin parameter defaults must be constants."},
      // The definition run.
      {kOnBar + "on_bar = 1", "专业Python策略必须提供可调用的 on_bar(context, data)",  ""},
      {kOnBar + "initialize = 'x'", "专业Python策略 initialize 必须可调用", ""},
      {kOnBar + "X = {[1]: 2}", "unhashable type: 'list'", ""},
      {body("    break"), "'break' outside loop (<quorvane-python-plugin-strategy-validate>, line 2)", ""},
  });
}

TEST(PluginValidators, DefinitionRunFailureKeepsTheInterpretersMessageAsARunTimeError) {
  try {
    validate_python_plugin_strategy_code(Json(kOnBar + "TABLE = {(1, [2]): 3}"));
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kRuntime);
    EXPECT_STREQ(error.what(), "unhashable type: 'list'");
  }
}

TEST(PluginValidators, SizeLimitAfterCleaning) {
  // kOnBar plus a string constant padded to the length; each CR LF inside counts as one.
  auto sized = [](std::size_t length) {
    const std::string head = kOnBar + "'''\r\n";
    return head + std::string(length - (head.size() - 1) - 3, 'x') + "'''";
  };
  for (auto* check : {&host, &worker}) {
    EXPECT_EQ(check("\r\n\t " + sized(128000) + " \r\r\n"), "");
  }
  EXPECT_EQ(host(sized(128001)), "专业Python策略代码不能超过 128000 个字符");
  EXPECT_EQ(worker(sized(128001)), "Python plugin strategy code cannot exceed 128000 characters.");
  EXPECT_EQ(validate_python_plugin_strategy_code(Json("\r\n" + body("\treturn 1\r"))),
            "def on_bar(context, data):\n\treturn 1");
}

// Known ways out of a plugin script, and which side stops each. Every row is stopped by at least
// one side before anything of it runs.
TEST(PluginValidators, EscapeAttemptsAreStopped) {
  const std::vector<Case> cases = {
      {body("    return ().__class__.__base__.__subclasses__()"), "专业Python策略不允许访问私有属性",
       "Python plugin cannot access private attributes."},
      {body("    return on_bar.__globals__"), "专业Python策略不允许访问私有属性", "Python plugin cannot access private attributes."},
      {body("    return getattr(on_bar, '__glo' + 'bals__')"), "专业Python策略不允许访问名称：getattr",
       "Python plugin cannot call: getattr."},
      {body("    return vars(data)"), "专业Python策略不允许访问名称：vars", "Python plugin cannot call: vars."},
      {body("    return type(data).mro()"), "专业Python策略不允许访问名称：type", "Python plugin cannot call: type."},
      {body("    t = type\n    return t"), "专业Python策略不允许访问名称：type", "Python plugin cannot access name: type."},
      {body("    return __builtins__['eval']"), "专业Python策略不允许访问名称：__builtins__",
       "Python plugin cannot access double-underscore names."},
      {body("    return __import__('os')"), "专业Python策略不允许访问名称：__import__", "Python plugin cannot call: __import__."},
      {"import os\n" + kOnBar, "专业Python策略顶层只允许说明字符串、常量赋值和函数定义",
       "Top-level plugin code may only contain docstrings, constants and functions."},
      {body("    import os"), "专业Python策略不允许使用 Import", "Python plugin strategy cannot use Import."},
      {body("    from os import system"), "专业Python策略不允许使用 ImportFrom", "Python plugin strategy cannot use ImportFrom."},
      {body("    return os.system('true')"), "", "Python plugin cannot access name: os."},
      {body("    g = (x for x in [1])\n    return g.gi_frame.f_back.f_globals"),
       "专业Python策略不允许访问运行帧或代码对象属性：f_globals", "Python plugin cannot access frame or code attribute: f_globals."},
      {body("    return data.f_back.f_builtins"), "专业Python策略不允许访问运行帧或代码对象属性：f_builtins",
       "Python plugin cannot access frame or code attribute: f_builtins."},
      {body("    return data.gi_frame"), "专业Python策略不允许访问运行帧或代码对象属性：gi_frame",
       "Python plugin cannot access frame or code attribute: gi_frame."},
      {body("    return (x for x in []).gi_code"), "专业Python策略不允许访问运行帧或代码对象属性：gi_code",
       "Python plugin cannot access frame or code attribute: gi_code."},
      {body("    try:\n        1 / 0\n    except Exception as e:\n        return e.__traceback__.tb_frame"),
       "专业Python策略不允许访问运行帧或代码对象属性：tb_frame", "Python plugin cannot access frame or code attribute: tb_frame."},
      {body("    try:\n        1 / 0\n    except Exception as e:\n        return e.__traceback__"),
       "专业Python策略不允许访问私有属性", "Python plugin cannot access private attributes."},
      {body("    return data.tb_next.f_locals"), "专业Python策略不允许访问运行帧或代码对象属性：f_locals",
       "Python plugin cannot access frame or code attribute: f_locals."},
      {body("    return data.tb_next"), "专业Python策略不允许访问运行帧或代码对象属性：tb_next",
       "Python plugin cannot access frame or code attribute: tb_next."},
      {body("    return data.cr_frame"), "专业Python策略不允许访问运行帧或代码对象属性：cr_frame",
       "Python plugin cannot access frame or code attribute: cr_frame."},
      {body("    return data.ag_frame.f_code"), "专业Python策略不允许访问运行帧或代码对象属性：f_code",
       "Python plugin cannot access frame or code attribute: f_code."},
      {body("    return data.ag_frame"), "专业Python策略不允许访问运行帧或代码对象属性：ag_frame",
       "Python plugin cannot access frame or code attribute: ag_frame."},
      {kOnBar + "def helper(x=(y for y in [1]).gi_frame):\n    pass", "专业Python策略参数默认值只能是常量", "Python plugin parameter defaults must be constants."},
      {kOnBar + "def helper() -> eval('1'):\n    pass", "专业Python策略不允许访问名称：eval",
       "Python plugin cannot call: eval."},
      {body("    return compile('1', 'x', 'eval')"), "专业Python策略不允许访问名称：compile", "Python plugin cannot call: compile."},
      {body("    return globals()"), "专业Python策略不允许访问名称：globals", "Python plugin cannot call: globals."},
      {body("    return print.__self__"), "专业Python策略不允许访问私有属性", "Python plugin cannot access private attributes."},
  };
  expect_cases(cases);
  for (const Case& c : cases) EXPECT_FALSE(c.host.empty() && c.worker.empty()) << c.code;
}

// A format field reads attributes and items at run time where no attribute node shows it (the
// environment was reachable through "{0.__self__.__loader__...}"): the methods are allowed only on
// literals whose fields name arguments alone.
TEST(PluginValidators, FormatFieldsThatWalkIntoTheirArgumentsAreRefused) {
  const std::string walk_h = "专业Python策略格式字段不允许读取属性或下标：";
  const std::string walk_w = "Python plugin format fields cannot read attributes or items: ";
  const std::string environment_walk =
      "0.__self__.__loader__.find_spec.__func__.__globals__[sys].modules[os].environ[HOME]";
  expect_cases({
      {body("    return '{" + environment_walk + "}'.format(abs)"), walk_h + environment_walk,
       walk_w + environment_walk + "."},
      {body("    return '{a[0]}'.format_map(data)"), walk_h + "a[0]", walk_w + "a[0]."},
      {body("    return 'ok {0:>{1.real}}'.format(1, 2)"), walk_h + "1.real", walk_w + "1.real."},
      {body("    t = '{0.x}'\n    return t.format(data)"), "专业Python策略只允许在字符串字面量上使用 format",
       "Python plugin can only use format on a text literal."},
      {body("    return str.format('{0.x}', data)"), "专业Python策略只允许在字符串字面量上使用 format",
       "Python plugin can only use format on a text literal."},
      {body("    return list(map('{}'.format_map, [data]))"), "", ""},
      {body("    return ['{:.2f} {0!r:>{1}} {name} {{0.x}}'.format(1.5, 3, name=2), f'{data!r:>4}', '{'.format()]"),
       "", ""},
  });
}

// Saving runs the definitions: a default that computes held the host without bound, and an
// annotation was evaluated too. Defaults are constants (signed numbers included); annotations
// are checked like code but stay text, so neither side ever evaluates them.
TEST(PluginValidators, DefaultsAreConstantsAndAnnotationsAreNeverEvaluated) {
  expect_cases({
      {kOnBar + "def h(x=sum(range(10**12))):\n    pass", "专业Python策略参数默认值只能是常量", "Python plugin parameter defaults must be constants."},
      {kOnBar + "def h(x=[0] * 10**9):\n    pass", "专业Python策略参数默认值只能是常量", "Python plugin parameter defaults must be constants."},
      {kOnBar + "def h(*, x=-y):\n    pass", "专业Python策略参数默认值只能是常量", "Python plugin parameter defaults must be constants."},
      {kOnBar + "def h(a, x=-1, y=(1.5, 'a', None), *, z={'k': [2]}, w=+3):\n    pass", "", ""},
      {kOnBar + "def h(x: 1 / 0) -> [0] * 10**12:\n    return x", "", ""},
      {kOnBar + "def h(x: os.environ) -> int:\n    pass", "", "Python plugin cannot access name: os."},
      {kOnBar + "def h(x) -> getattr(x, 'y'):\n    pass", "专业Python策略不允许访问名称：getattr",
       "Python plugin cannot call: getattr."},
  });
}

TEST(PluginValidators, DeepInputAnswersWithAMessage) {
  std::string nested = "1";
  for (int i = 0; i < 5000; ++i) nested = "-" + nested;
  std::string list = "[]";
  for (int i = 0; i < 150; ++i) list = "[" + list + "]";
  for (auto* check : {&host, &worker}) {
    EXPECT_FALSE(check(body("    return " + nested)).empty());
    EXPECT_EQ(check("X = " + list + "\n" + kOnBar), "");
  }
}

}  // namespace
}  // namespace quorvane::plugin
