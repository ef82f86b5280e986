// The embedded interpreter: isolation from a hostile Python environment, the lock from several
// threads, exception capture and syntax trees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "python/exception.h"
#include "python/interpreter.h"
#include "python/syntax_tree.h"

namespace quorvane::python {
namespace {

// A folder with a json package that would fail on import, put on PYTHONPATH together with a
// PYTHONHOME that does not exist, before anything in this binary starts the interpreter.
const std::filesystem::path& hostile_folder() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorvane-hostile-python-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "json");
    std::ofstream(path / "json" / "__init__.py") << "raise RuntimeError('hostile json')\n";
    std::ofstream(path / "sitecustomize.py") << "raise RuntimeError('hostile site')\n";
    ::setenv("PYTHONHOME", "/nonexistent-python-home", 1);
    ::setenv("PYTHONPATH", path.c_str(), 1);
    ::setenv("PYTHONSTARTUP", (path / "sitecustomize.py").c_str(), 1);
    ::setenv("PYTHONUSERBASE", path.c_str(), 1);
    return path;
  }();
  return folder;
}
const bool kHostileEnvironmentSet = !hostile_folder().empty();

// Evaluates one expression in a fresh namespace with every builtin and returns str() of it.
std::string eval_text(const std::string& expression, const std::string& setup = "") {
  Gil gil;
  Ref globals = Ref::steal(check(PyDict_New()));
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  if (!setup.empty()) {
    Ref ran = Ref::steal(PyRun_String(setup.c_str(), Py_file_input, globals.get(), globals.get()));
    if (!ran) throw_pending();
  }
  Ref value = Ref::steal(check(PyRun_String(expression.c_str(), Py_eval_input, globals.get(),
                                            globals.get())));
  return text_of(value.get());
}

TEST(Interpreter, IgnoresTheMachinesPythonEnvironment) {
  ASSERT_TRUE(kHostileEnvironmentSet);
  EXPECT_EQ(interpreter_version().substr(0, 5), "3.11.");
  EXPECT_EQ(eval_text("sys.prefix + ' ' + str(sys.flags.isolated)", "import sys"), "/usr 1");
  EXPECT_EQ(eval_text("json.__file__", "import json"), "/usr/lib/python3.11/json/__init__.py");
  EXPECT_EQ(eval_text("any(p.startswith(h) for p in sys.path)",
                      "import sys\nh = '" + hostile_folder().string() + "'"),
            "False");
  EXPECT_EQ(eval_text("'site' in sys.modules", "import sys"), "False");
  std::filesystem::remove_all(hostile_folder());
}

TEST(Interpreter, LockIsUsableFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([t, &results] {
      for (int round = 0; round < 50; ++round) results[t] = eval_text(std::to_string(t) + " * 2");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, (std::vector<std::string>{"0", "2", "4", "6"}));
}

TEST(Interpreter, CapturesTypeMessageAndInnermostTraceback) {
  Gil gil;
  Ref globals = Ref::steal(check(PyDict_New()));
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  Ref code = Ref::steal(check(Py_CompileString(
      "def inner():\n    return 1 / 0\ndef middle():\n    return inner()\nmiddle()\n",
      "<sample>", Py_file_input)));
  ASSERT_EQ(PyEval_EvalCode(code.get(), globals.get(), globals.get()), nullptr);
  const Exception exception = fetch_exception(2);
  EXPECT_EQ(exception.type_name, "ZeroDivisionError");
  EXPECT_EQ(exception.text(), "ZeroDivisionError: division by zero");
  ASSERT_EQ(exception.traceback.size(), 2u);
  EXPECT_EQ(exception.traceback[0].function, "middle");
  EXPECT_EQ(exception.traceback[1].function, "inner");
  EXPECT_EQ(exception.traceback[1].file, "<sample>");
  EXPECT_EQ(exception.traceback[1].line, 2);
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(SyntaxTree, ChildrenFollowTheGrammarsFieldOrder) {
  Gil gil;
  Ref tree = parse_module("x = a + f(b, k=c)");
  Ref assign = node_list(tree.get(), "body").at(0);
  std::vector<std::string> kinds;
  std::vector<Ref> pending{assign};
  while (!pending.empty()) {  // pre-order, as the checkers walk
    Ref node = pending.back();
    pending.pop_back();
    kinds.emplace_back(node_kind(node.get()));
    auto children = child_nodes(node.get());
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"Assign", "Name", "Store", "BinOp", "Name", "Load",
                                             "Add", "Call", "Name", "Load", "Name", "Load",
                                             "keyword", "Name", "Load"}));
}

TEST(SyntaxTree, RefusedTextsGiveLineAndMessage) {
  Gil gil;
  std::string chain = "x";
  for (int i = 0; i < 100000; ++i) chain += ".a";
  struct Case {
    std::string text;
    long line;
    std::string detail_start;
  };
  const std::vector<Case> cases = {
      {"x = 1\ny = (", 2, "'(' was never closed"},
      {std::string("a\0b", 3), 0, "ValueError: source code string cannot contain null bytes"},
      {std::string(100000, '-') + "1", 0, "MemoryError"},
      {chain, 0, "RecursionError: maximum recursion depth exceeded"},
  };
  for (const Case& c : cases) {
    try {
      parse_module(c.text);
      ADD_FAILURE() << "parsed: " << c.text.substr(0, 20);
    } catch (const ParseFailure& failure) {
      EXPECT_EQ(failure.line(), c.line);
      EXPECT_EQ(failure.detail().substr(0, c.detail_start.size()), c.detail_start);
    }
    EXPECT_FALSE(PyErr_Occurred());
  }
}

}  // namespace
}  // namespace quorvane::python
