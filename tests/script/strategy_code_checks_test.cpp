// Inline-script checks: every refusal message with the construct that triggers it, the text
// limits, compile-time refusals and known escape attempts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "script/strategy_code_checks.h"

namespace quorvane::script {
namespace {

std::string outcome(const std::string& code) {
  try {
    validate_python_strategy_code(Json(code));
    return "";
  } catch (const Error& error) {
    return error.what();
  }
}

// entry's body is the given lines; exit returns False.
std::string with_entry(const std::string& body) {
  return "def entry(ctx):\n" + body + "\ndef exit(ctx):\n    return False\n";
}

struct Case {
  std::string code;
  std::string message;  // "" when the script passes
};

TEST(StrategyCodeChecks, MessagesOfEveryRule) {
  const std::vector<Case> cases = {
      {"   \r\n\t ", "Python策略代码不能为空"},
      {"def entry(ctx):\n    return (", "Python策略语法错误：第 2 行 '(' was never closed"},
      {"def entry(ctx):\n    return 1\n", "Python策略必须且只能定义 entry(ctx) 和 exit(ctx) 两个函数"},
      {with_entry("    return 1") + "def third(ctx):\n    return 1\n",
       "Python策略必须且只能定义 entry(ctx) 和 exit(ctx) 两个函数"},
      {"import os\n" + with_entry("    return 1"), "Python策略顶层只允许函数定义和说明字符串"},
      {"'''about'''\nLIMIT = 3\n" + with_entry("    return 1"), "Python策略顶层只允许函数定义和说明字符串"},
      {with_entry("    def inner(ctx):\n        return 1\n    return 1"), "Python策略不允许定义嵌套函数"},
      {"@abs\n" + with_entry("    return 1"), "Python策略函数不允许使用装饰器"},
      {"def entry(ctx, extra):\n    return 1\ndef exit(ctx):\n    return 1",
       "Python策略函数 entry 必须使用唯一参数 ctx"},
      {"def entry(ctx):\n    return 1\ndef exit(ctx=1):\n    return 1",
       "Python策略函数 exit 必须使用唯一参数 ctx"},
      {"def entry(c):\n    return 1\ndef exit(ctx):\n    return 1",
       "Python策略函数 entry 必须使用唯一参数 ctx"},
      {"def entry(ctx) -> bool:\n    return 1\ndef exit(ctx):\n    return 1",
       "Python strategy function annotations are not allowed"},
      {with_entry("    a, b = 1, 2\n    return a"), "Python策略只允许简单变量赋值"},
      {with_entry("    _hidden = 1\n    return 1"), "Python策略变量名不允许以下划线开头"},
      {with_entry("    return abs(ctx.foo)\n    x.y = 1"), "Python策略只允许简单变量赋值"},
      {with_entry("    x: float = 1\n    return x"), "Python策略不允许使用类型标注赋值"},
      {with_entry("    return _secret"), "Python策略不允许访问以下划线开头的名称"},
      {with_entry("    return sum"), "Python策略不允许访问名称：sum"},
      {with_entry("    return ctx._bars"), "Python策略不允许访问私有属性"},
      {with_entry("    return ctx.close.real"), "Python策略只允许通过 ctx 读取行情字段或调用上下文方法"},
      {with_entry("    return ctx.foo"), "Python策略不支持 ctx.foo"},
      {with_entry("    return round(ctx.close, ndigits=2)"), "Python策略函数调用只允许位置参数"},
      {with_entry("    return sum(ctx.close)"), "Python策略不允许调用函数：sum"},
      {with_entry("    return 'a'.upper()"), "Python策略只允许调用 ctx 上下文方法"},
      {with_entry("    return ctx.close()"), "Python策略不允许调用 ctx.close"},
      {with_entry("    return ctx.value('close')(1)"), "Python策略包含不允许的函数调用"},
      {with_entry("    return ctx.close in ctx.high"), "Python策略只允许常规比较运算"},
      {with_entry("    return ctx.close // 2"), "Python策略只允许 + - * / % 运算"},
      {with_entry("    return ctx.close ** 2"), "Python策略只允许 + - * / % 运算"},
      {with_entry("    return ~ctx.close"), "Python策略只允许 not/+/- 一元运算"},
      {with_entry("    for x in ctx.close:\n        pass\n    return 1"), "Python策略不允许使用 For"},
      {with_entry("    return (lambda: 1)"), "Python策略不允许使用 Lambda"},
      {with_entry("    return [1 for v in ctx.close]"), "Python策略不允许使用 ListComp"},
      {with_entry("    while 1:\n        pass"), "Python策略不允许使用 While"},
      {"def entry(ctx):\n    x = 1\n    return x\ndef exit(ctx):\n    return x",
       "Python策略不允许访问名称：x"},
      // A bad target anywhere in the function is found before anything else in it.
      {with_entry("    y = sum\n    if 1:\n        _z = 1"), "Python策略变量名不允许以下划线开头"},
      {with_entry("    break"), "'break' outside loop (<quorvane-python-strategy>, line 2)"},
      // Passing scripts.
      {"'''A description.'''\n" + with_entry("    return ctx.close > ctx.ma20"), ""},
      {with_entry("    x = abs(ctx.close - ctx.open)\n    x **= 2\n    return x > 1"), ""},
      {with_entry("    return ctx.gt('close', 'ma20') and ctx.ma0020 is None and f'{ctx.close:.2f}'"), ""},
      // Read before assignment passes the check (and fails at run time).
      {with_entry("    y = x\n    x = 1\n    return y"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.code), c.message) << c.code;
}

TEST(StrategyCodeChecks, SizeLimitCountsCleanedCodePoints) {
  // A passing script padded with a string constant to exactly `length` code points; the CR LF
  // inside the padding counts as one, and so does the character 价.
  const std::string head = with_entry("    return 1") + "'''\r\n价";
  auto sized = [&](std::size_t length) {
    return head + std::string(length - (head.size() - 3) - 3, 'x') + "'''";
  };
  EXPECT_EQ(outcome("\r\n  " + sized(8000) + "  \r\n\r\n"), "");
  EXPECT_EQ(outcome(sized(8001)), "Python策略代码不能超过 8000 个字符");
  EXPECT_EQ(validate_python_strategy_code(Json("\r\n" + with_entry("\treturn 1\r"))),
            "def entry(ctx):\n\treturn 1\ndef exit(ctx):\n    return False");
}

// Known ways out of a restricted script; each is refused by the static check, so none runs.
TEST(StrategyCodeChecks, EscapeAttemptsAreRefused) {
  const std::vector<Case> cases = {
      {with_entry("    return ctx.__class__"), "Python策略不允许访问私有属性"},
      {with_entry("    return ctx.value.__self__"), "Python策略不允许访问私有属性"},
      {with_entry("    return ().__class__.__bases__[0].__subclasses__()"), "Python策略只允许调用 ctx 上下文方法"},
      {with_entry("    return entry.__globals__"), "Python策略不允许访问私有属性"},
      {with_entry("    return getattr(ctx, 'x')"), "Python策略不允许调用函数：getattr"},
      {with_entry("    return vars(ctx)"), "Python策略不允许调用函数：vars"},
      {with_entry("    return type(ctx)"), "Python策略不允许调用函数：type"},
      {with_entry("    return __builtins__"), "Python策略不允许访问以下划线开头的名称"},
      {with_entry("    return __import__('os')"), "Python策略不允许调用函数：__import__"},
      {with_entry("    import os\n    return 1"), "Python策略不允许使用 Import"},
      {with_entry("    from os import path\n    return 1"), "Python策略不允许使用 ImportFrom"},
      {with_entry("    return (x for x in ()).gi_frame"), "Python策略只允许通过 ctx 读取行情字段或调用上下文方法"},
      {with_entry("    return max(x for x in ())"), "Python策略不允许使用 GeneratorExp"},
      {with_entry("    try:\n        1 / 0\n    except Exception as e:\n        return e\n    return 1"),
       "Python策略不允许使用 Try"},
      {with_entry("    return '{0.__class__}'.format(ctx)"), "Python策略只允许调用 ctx 上下文方法"},
      {with_entry("    return f'{ctx.__class__}'"), "Python策略不允许访问私有属性"},
      {with_entry("    return entry(ctx)"), "Python策略不允许调用函数：entry"},
      {with_entry("    return ctx.value.__call__('close')"), "Python策略只允许调用 ctx 上下文方法"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.code), c.message) << c.code;
}

TEST(StrategyCodeChecks, DeepScriptsAnswerWithoutExhaustingTheStack) {
  // Nesting the interpreter itself refuses (while parsing or compiling) ends in a message.
  for (int depth : {1200, 3000}) {
    std::string deep = "1";
    for (int i = 0; i < depth; ++i) deep = "-" + deep;
    std::string chain = "1";
    for (int i = 0; i < depth; ++i) chain += "+1";
    for (const std::string& expression : {deep, chain}) {
      const std::string message = outcome(with_entry("    return " + expression));
      EXPECT_FALSE(message.empty()) << depth;
    }
  }
  // Nesting within the interpreter's limits passes the checks, which walk without recursion.
  std::string moderate = "1";
  for (int i = 0; i < 90; ++i) moderate = "-(abs(" + moderate + ") + 1)";
  EXPECT_EQ(outcome(with_entry("    return " + moderate)), "");
}

}  // namespace
}  // namespace quorvane::script
