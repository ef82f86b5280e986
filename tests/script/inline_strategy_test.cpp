// Running inline scripts: the ctx over prepared bars, the truth and error rules of a result, the
// evaluation facade's rows, the compiled-script cache and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "quant/strategy/bar_fixture.h"
#include "quant/strategy/strategy_evaluation.h"
#include "script/python_script_engine.h"

namespace quorvane::script {
namespace {

using quant::strategy::PositionContext;
using quant::strategy::PreparedBars;
using quant::strategy::ScriptResult;
using quant::strategy::Side;

Json inline_dsl(const std::string& code) {
  return Json{{"schemaVersion", 1}, {"mode", "python"}, {"python", {{"code", code}}},
              {"risk", {{"stopLossPct", 0.08}}}};
}

std::string returning(const std::string& expression) {
  return "def entry(ctx):\n    return " + expression + "\ndef exit(ctx):\n    return False\n";
}

// Closes 10, 11, ... 34 with volumes 1000, 1010, ...
const PreparedBars& bars() {
  static const PreparedBars prepared = [] {
    std::vector<double> closes;
    std::vector<double> volumes;
    for (int i = 0; i < 25; ++i) {
      closes.push_back(10.0 + i);
      volumes.push_back(1000.0 + 10.0 * i);
    }
    return quant::strategy::testing::prepared(closes, volumes);
  }();
  return prepared;
}

ScriptResult entry_at(const PythonScriptEngine& engine, const std::string& expression,
                      std::size_t index, const PositionContext& position = {}) {
  return engine.compile(inline_dsl(returning(expression)))->run(Side::entry, bars(), index, position);
}

TEST(StrategyContext, FieldsAndMethodsReadThePreparedBars) {
  struct Case {
    std::string expression;
    std::size_t index;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"ctx.close == 10.0 and ctx.volume == 1000.0 and ctx.open == 10.0", 0, true},
      {"ctx.ma5 is None and ctx.prev('close') is None", 3, false},
      {"ctx.ma5 is None", 3, true},
      {"ctx.ma5 == 12.0 and ctx.volume_ma5 == 1020.0", 4, true},
      {"ctx.return_20 == 30.0 / 10.0 - 1", 20, true},
      {"ctx.ma7 is None and ctx.ma020 is None and ctx.value('ma7') is None", 24, true},
      {"ctx.prev('close') is None", 0, true},
      {"ctx.prev('close', 0) == 10.0", 1, true},
      {"ctx.prev('close', 3) == 11.0 and ctx.prev('close', '2.9') == 12.0", 4, true},
      {"ctx.prev('close', 'x') == 13.0", 4, true},
      {"ctx.value(5) == 5.0 and ctx.value(True) == 1.0 and ctx.value(float('inf')) is None", 0, true},
      {"ctx.value(' CLOSE ') == 10.0 and ctx.value(None) is None", 0, true},
      {"ctx.value('close', 7, -1) == 7 and ctx.value('close', 7, 25) == 7", 0, true},
      {"ctx.value('close', None, 2.9) == 12.0 and ctx.value('close', None, 'x') == 10.0", 0, true},
      {"ctx.value('code') == 600000.0 and ctx.value('date') is None", 0, true},
      {"ctx.position_qty == 0.0 and ctx.entry_price == 0.0 and ctx.drawdown_since_entry == 0.0", 5, true},
      {"ctx.has() and ctx.has('close', 5)", 0, true},
      {"ctx.has('close', 'ma5')", 3, false},
      {"ctx.gt('close', 'ma5') and ctx.gte('close', 14) and ctx.lt('ma5', 'close') and ctx.lte(12, 'ma5')", 4, true},
      {"ctx.gt('close', 'ma20')", 0, false},
      {"ctx.between('close', 10, 14) and ctx.between('close', 14, 14)", 4, true},
      {"ctx.between('close', 'ma5', 13)", 4, false},
      {"ctx.cross_up('close', 11.5)", 2, true},
      {"ctx.cross_up('close', 11.5)", 1, false},
      {"ctx.cross_up('close', 5) or ctx.cross_down('close', 20)", 0, false},
      {"ctx.cross_down(20, 'close')", 10, false},
      {"ctx.cross_down(20, 'close')", 11, true},
  };
  PythonScriptEngine engine;
  for (const Case& c : cases) {
    const ScriptResult result = entry_at(engine, c.expression, c.index);
    EXPECT_EQ(result.value, c.expected) << c.expression << " @" << c.index;
    EXPECT_EQ(result.message, "") << c.expression;
  }
}

TEST(StrategyContext, PositionFieldsComeFromTheContext) {
  PythonScriptEngine engine;
  const PositionContext held{300, 9.5, 20.0};
  EXPECT_TRUE(entry_at(engine, "ctx.position_qty == 300.0 and ctx.entry_price == 9.5", 0, held).value);
  // close 15 at bar 5 against the highest 20: 1 - 15/20.
  EXPECT_TRUE(entry_at(engine, "ctx.drawdown_since_entry == 0.25", 5, held).value);
  EXPECT_TRUE(entry_at(engine, "ctx.value('highest_since_entry', None, -9) is None", 5, held).value);
}

TEST(InlineStrategy, ResultRules) {
  PythonScriptEngine engine;
  struct Case {
    std::string expression;
    std::size_t index;
    bool value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ctx.close > ctx.ma20", 0, false,
       "TypeError: '>' not supported between instances of 'float' and 'NoneType'"},
      {"ctx.close > ctx.ma5", 4, true, ""},
      {"(False, 'x')", 0, true, ""},
      {"(0, '') and 1", 0, true, ""},
      {"[] or '' or 0.0 or None", 0, false, ""},
      {"1 / (ctx.close - ctx.open)", 0, false, "ZeroDivisionError: float division by zero"},
      {"ctx.value('close', 1, 2, 3)", 0, false,
       "TypeError: value() takes 1 to 3 positional arguments but 4 were given"},
  };
  for (const Case& c : cases) {
    const ScriptResult result = entry_at(engine, c.expression, c.index);
    EXPECT_EQ(result.value, c.value) << c.expression;
    EXPECT_EQ(result.message, c.message) << c.expression;
  }
  const ScriptResult long_message = entry_at(engine, "int('x' * 190)", 0);
  EXPECT_EQ(long_message.message,
            "ValueError: invalid literal for int() with base 10: '" + std::string(120 - 41, 'x'));
  const std::string unbound = "def entry(ctx):\n    y = x\n    x = 1\n    return y\n"
                              "def exit(ctx):\n    return 1";
  const ScriptResult read_early = engine.compile(inline_dsl(unbound))->run(Side::entry, bars(), 0, {});
  EXPECT_FALSE(read_early.value);
  EXPECT_EQ(read_early.message.substr(0, 20), "UnboundLocalError: c");
  EXPECT_TRUE(engine.compile(inline_dsl(unbound))->run(Side::exit, bars(), 0, {}).value);
}

TEST(InlineStrategy, FacadeRowsForScripts) {
  PythonScriptEngine engine;
  const auto plan = quant::strategy::StrategyPlan::compile(
      inline_dsl("def entry(ctx):\n    return ctx.close / 0\ndef exit(ctx):\n    return ctx.gt('close', 12)"),
      &engine);
  EXPECT_EQ(dump_json(quant::strategy::strategy_evidence(plan, Side::entry, bars(), 3, {})),
            R"([{"operator":"python_entry","passed":false,"text":"Python entry(ctx) 返回 False；运行提示：ZeroDivisionError: float division by zero"}])");
  EXPECT_EQ(quant::strategy::strategy_score(plan, Side::entry, bars(), 3, {}), 0.0);
  EXPECT_EQ(dump_json(quant::strategy::strategy_evidence(plan, Side::exit, bars(), 3, {})),
            R"([{"operator":"python_exit","passed":true,"text":"Python exit(ctx) 返回 True"}])");
  EXPECT_EQ(quant::strategy::strategy_score(plan, Side::exit, bars(), 3, {}), 100.0);
  EXPECT_EQ(quant::strategy::exit_decision(plan, bars(), 3, {}).reason, "策略离场");
}

TEST(InlineStrategy, StoredScriptThatNoLongerPassesFails) {
  PythonScriptEngine engine;
  EXPECT_THROW(engine.compile(inline_dsl(returning("sum(1)"))), Error);
  EXPECT_THROW(engine.compile(Json{{"mode", "python"}}), Error);
  EXPECT_EQ(engine.cache().size(), 0u);
}

TEST(ScriptCache, SixtyFifthScriptEvictsTheFirstInsertedEvenWhenUsedLast) {
  PythonScriptEngine engine;
  auto script = [](int n) { return inline_dsl(returning("ctx.close > " + std::to_string(n))); };
  const auto first = engine.compile(script(0));
  const auto second = engine.compile(script(1));
  for (int n = 2; n < 64; ++n) engine.compile(script(n));
  EXPECT_EQ(engine.cache().size(), 64u);
  EXPECT_EQ(engine.compile(script(0)), first);  // a hit, which does not refresh the entry
  // The same text after cleaning is the same entry.
  EXPECT_EQ(engine.compile(inline_dsl("\r\n" + returning("ctx.close > 1") + "  ")), second);
  engine.compile(script(64));
  EXPECT_EQ(engine.cache().size(), 64u);
  EXPECT_EQ(engine.compile(script(1)), second);
  EXPECT_NE(engine.compile(script(0)), first);  // compiled afresh, which evicted script 1
  EXPECT_NE(engine.compile(script(1)), second);
}

TEST(InlineStrategy, ThreadsShareTheEngineAndItsCache) {
  PythonScriptEngine engine;
  std::vector<std::thread> threads;
  std::vector<int> trues(4, 0);
  for (std::size_t t = 0; t < trues.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 100; ++round) {
        const auto script = engine.compile(inline_dsl(returning("ctx.gt('close', " + std::to_string(round % 80) + " / 4)")));
        const ScriptResult result = script->run(Side::entry, bars(), static_cast<std::size_t>(round % 25), {});
        trues[t] += result.value ? 1 : 0;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  int expected = 0;  // close at bar r%25 is 10 + r%25, the limit (r%80)/4
  for (int round = 0; round < 100; ++round) expected += (10 + round % 25 > (round % 80) / 4.0) ? 1 : 0;
  EXPECT_EQ(trues, std::vector<int>(4, expected));
  EXPECT_EQ(engine.cache().size(), 64u);
}

}  // namespace
}  // namespace quorvane::script

namespace quorvane::script {
namespace {

std::string entry_lines(const std::vector<std::string>& lines) {
  std::string code = "def entry(ctx):\n";
  for (const std::string& line : lines) code += "    " + line + "\n";
  return code + "    return True\ndef exit(ctx):\n    return False\n";
}

// A number of 16 KB, then remainders by one of half its size: each stays under the block cap but
// takes milliseconds, so the time runs out between two statements.
std::string slow_script() {
  std::vector<std::string> lines = {"x = int(1e300)"};
  for (int i = 0; i < 6; ++i) lines.push_back("x *= x");
  lines.push_back("z = x + 1");
  lines.push_back("x *= x");
  for (int i = 0; i < 150; ++i) lines.push_back("y = x % z");
  return entry_lines(lines);
}

Error run_failure(const PythonScriptEngine& engine, const std::string& code) {
  try {
    engine.compile(inline_dsl(code))->run(Side::entry, bars(), 3, {});
  } catch (const Error& error) {
    return error;
  }
  return Error("no failure");
}

// One interpreter step cannot be interrupted, so none may grow past the block cap; the deadline
// is checked between lines. A stopped script fails its operation, now and on every later call.
TEST(InlineStrategy, RunsThatPassTheirTimeOrMemoryAreStopped) {
  const PythonScriptEngine engine;
  const std::string memory = "Python策略运行中单个对象超过 65536 字节的内存上限，已停止";
  struct Case {
    std::string code;
    ErrorKind kind;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {entry_lines({"x = 7", "x **= 1000000000"}), ErrorKind::kRuntime, memory},
           {entry_lines({"x = 'ab'", "x *= 2000000000"}), ErrorKind::kRuntime, memory},
           {slow_script(), ErrorKind::kTimeout, "Python策略单次运行超过 500 毫秒，已停止"},
       }) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Error error = run_failure(engine, c.code);
      EXPECT_EQ(error.kind(), c.kind) << c.code;
      EXPECT_EQ(std::string(error.what()), c.message) << c.code;
    }
  }
  EXPECT_TRUE(entry_at(engine, "len('ab' * 1000) == 2000", 3).value);  // small work still runs
}

TEST(InlineStrategy, AStoppedRunDoesNotStallOtherScripts) {
  const PythonScriptEngine engine;
  const auto quick = engine.compile(inline_dsl(returning("ctx.close == 13.0")));
  std::atomic<bool> slow_done{false};
  std::thread slow([&] {
    run_failure(engine, slow_script());
    slow_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(quick->run(Side::entry, bars(), 3, {}).value);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool finished_first = !slow_done.load();
  slow.join();
  EXPECT_LT(seconds, 0.3);
  EXPECT_TRUE(finished_first);
}

}  // namespace
}  // namespace quorvane::script
