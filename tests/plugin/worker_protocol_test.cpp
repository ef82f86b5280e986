// The worker mode as a real process fed whole input texts: line framing, the request types and
// their errors, the window handed to the script, the latest-bar defaults, the cleaning of the
// returned signals and the state kept between calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "plugin/worker_json.h"

namespace quorvane::plugin {
namespace {

// Runs the worker on the given input and returns its output lines.
std::vector<std::string> run_worker(const std::string& input) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorvane-worker-input-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << input;
  const std::string command = std::string(QUORVANE_PLUGIN_WORKER) + " < " + path.string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::string> lines;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  while ((length = ::getline(&buffer, &capacity, pipe)) > 0) {
    lines.emplace_back(buffer, static_cast<std::size_t>(length));
    if (lines.back().back() == '\n') lines.back().pop_back();
  }
  std::free(buffer);
  EXPECT_EQ(::pclose(pipe), 0);
  std::filesystem::remove(path);
  return lines;
}

std::string init_line(const std::string& code, const Json& parameters = Json::object()) {
  return worker_json({{"type", "init"}, {"code", code}, {"parameters", parameters}}) + "\n";
}

std::string error_of(const std::string& line) { return parse_json(line).value("error", ""); }

// Echoes what the script sees of each selected ticker; prints to show output is discarded.
const std::string kEcho =
    "def on_bar(context, data):\n"
    "    print('noise')\n"
    "    rows = []\n"
    "    for t in context.selected_tickers:\n"
    "        d = data[t]\n"
    "        rows.append({'ticker': t, 'action': 'hold', 'dates': [b.date for b in d.bars],\n"
    "                     'latest': d.latest, 'position': d.position, 'close': d.get('close'),\n"
    "                     'window': context.history_window, 'profile': context.profile})\n"
    "    return rows\n";

// Twenty bars dated d0 .. d19 with close = index; bar 19 already has trade_status "0".
std::string universe_line() {
  Json bars = Json::array();
  for (int i = 0; i < 20; ++i) bars.push_back({{"date", "d" + std::to_string(i)}, {"close", i}});
  bars[19]["trade_status"] = "0";
  return worker_json({{"type", "set_universe"}, {"barsByCode", {{"A", bars}, {"X", 5}}}}) + "\n";
}

TEST(WorkerProtocol, FramingBlankLinesSeveralObjectsBrokenLinesAndClose) {
  const std::vector<std::string> out = run_worker(
      "\n   \r\n"
      "{\"type\":\"call\"}  {\"type\":\"what\"}\r\n"
      "{\"type\":\"set_universe\"} {broken\n"
      "[1]\n"
      "{\"type\":\"set_universe\",\"barsByCode\":[1]}\n"
      "{\"type\":\"set_universe\",\"barsByCode\":null}{\"type\":\"close\"} {\"type\":\"what\"}\n"
      "{\"type\":\"what\"}\n");
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(error_of(out[0]), "ValueError: Plugin worker was not initialized.");
  EXPECT_EQ(error_of(out[1]), "ValueError: Unsupported worker request: what");
  EXPECT_EQ(error_of(out[2]),
            "ValueError: Invalid worker JSON request at char 25: Expecting property name enclosed "
            "in double quotes");
  EXPECT_EQ(error_of(out[3]), "ValueError: Worker request must be a JSON object.");
  EXPECT_EQ(error_of(out[4]).rfind("ValueError: ", 0), 0u);
  EXPECT_EQ(out[5], "{\"ok\":true,\"symbols\":0}");
  EXPECT_EQ(out[6], "{\"ok\":true}");
}

TEST(WorkerProtocol, ErrorResponseCarriesKindCutMessageAndShortTrace) {
  const std::string deep =
      "def f(n):\n    if n == 0:\n        return 1 / 0\n    return f(n - 1)\n"
      "def on_bar(context, data):\n    if context.get('boom'):\n        return f(10)\n"
      "    return context.parameters['missing' + 'x' * 600]\n";
  const std::vector<std::string> out =
      run_worker(init_line(deep) + "{\"type\":\"on_bar\",\"context\":{\"boom\":1}}\n" +
                 "{\"type\":\"on_bar\",\"context\":{}}\n" +
                 "{\"type\":\"on_bar\",\"context\":{\"boom\":1}}\n");
  ASSERT_EQ(out.size(), 4u);
  const Json division = parse_json(out[1]);
  EXPECT_EQ(division["error"], "ZeroDivisionError: division by zero");
  EXPECT_EQ(division["line"], 3);  // the innermost of the script's eleven frames
  const std::string trace = division["trace"];
  std::size_t entries = 0;
  for (std::size_t at = trace.find("  File "); at != std::string::npos;
       at = trace.find("  File ", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 4u);
  const std::string key_error = error_of(out[2]);
  EXPECT_EQ(key_error.rfind("KeyError: 'missingxxx", 0), 0u);
  EXPECT_EQ(key_error.size(), std::string("KeyError: ").size() + 500);
  EXPECT_EQ(parse_json(out[2])["line"], 8);
  EXPECT_EQ(error_of(out[3]), "ZeroDivisionError: division by zero");  // still serving
}

TEST(WorkerProtocol, InitChecksReplaceTheScriptAndEmptyTheUniverse) {
  const std::vector<std::string> out =
      run_worker(universe_line() + init_line("") + init_line("initialize = 3\n" + kEcho) +
                 init_line(kEcho) + "{\"type\":\"call\",\"selectedTickers\":[\"A\"]}\n" +
                 init_line("def on_bar(context, data):\n    return 1 / 0\nX = on_bar(1, 2)\n") +
                 "{\"type\":\"call\",\"selectedTickers\":[\"A\"]}\n");
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0], "{\"ok\":true,\"symbols\":1}");
  EXPECT_EQ(error_of(out[1]), "ValueError: Python plugin strategy code cannot be empty.");
  EXPECT_EQ(error_of(out[2]),
            "ValueError: Python plugin initialize must be callable when provided.");
  EXPECT_EQ(out[3], "{\"ok\":true}");
  // The universe sent before the script load is gone.
  EXPECT_EQ(parse_json(out[4])["signals"][0]["dates"], Json::array());
  EXPECT_EQ(error_of(out[5]).rfind("ValueError: ", 0), 0u);  // the checks refuse the module call
}

struct WindowCase {
  const char* name;
  Json index;   // null: no entry
  Json window;  // null: not sent
  std::vector<std::string> dates;
};

TEST(WorkerProtocol, HistoryWindowEndsAtTheClampedIndex) {
  const std::vector<WindowCase> cases = {
      {"window 3 at 10", 10, 3, {"d8", "d9", "d10"}},
      {"window 0 at 3", 3, 0, {"d0", "d1", "d2", "d3"}},
      {"no window at 2", 2, nullptr, {"d0", "d1", "d2"}},
      {"index 99 of 20", 99, 2, {"d18", "d19"}},
      {"negative index", -4, 5, {"d0"}},
      {"missing index", nullptr, 1, {"d19"}},
      {"text index", "7", 1, {"d7"}},
      {"bad index", "x", 1, {"d19"}},
      {"bad window", 2, "many", {"d0", "d1", "d2"}},
      {"fractional window", 5, 2.9, {"d4", "d5"}},
  };
  std::string input = init_line(kEcho) + universe_line();
  for (const WindowCase& c : cases) {
    Json call = {{"type", "call"}, {"selectedTickers", {"A"}}};
    if (!c.index.is_null()) call["indices"] = {{"A", c.index}};
    if (!c.window.is_null()) call["historyWindow"] = c.window;
    input += worker_json(call) + "\n";
  }
  const std::vector<std::string> out = run_worker(input);
  ASSERT_EQ(out.size(), cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(parse_json(out[i + 2])["signals"][0]["dates"], Json(cases[i].dates)) << cases[i].name;
  }
}

TEST(WorkerProtocol, CallPayloadLatestBarDefaultsAndMissingTickers) {
  const std::vector<std::string> out = run_worker(
      init_line(kEcho) + universe_line() +
      "{\"type\":\"call\",\"selectedTickers\":[\"A\",null,\"  \",0,\"Z\",\"A\"],"
      "\"indices\":{\"A\":4},\"positions\":{\"A\":{\"quantity\":100},\"Z\":5}}\n"
      "{\"type\":\"call\",\"selectedTickers\":[\"A\"],\"profile\":\"\",\"historyWindow\":1}\n");
  ASSERT_EQ(out.size(), 4u);
  const Json signals = parse_json(out[2])["signals"];
  ASSERT_EQ(signals.size(), 3u);  // the script sees the list as sent, skips removed
  EXPECT_EQ(signals[0]["latest"], parse_json(R"({"date":"d4","close":4,"trading_date":"d4",)"
                                             R"("trade_status":"1","is_st":false})"));
  EXPECT_EQ(signals[0]["close"], 4);
  EXPECT_EQ(signals[0]["position"], parse_json(R"({"quantity":100})"));
  EXPECT_EQ(signals[1]["ticker"], "Z");
  EXPECT_EQ(signals[1]["latest"], Json::object());
  EXPECT_EQ(signals[1]["position"], Json::object());
  EXPECT_EQ(signals[1]["close"], nullptr);
  const Json last = parse_json(out[3])["signals"][0];
  EXPECT_EQ(last["latest"]["trade_status"], "0");  // kept when the bar has it
  EXPECT_EQ(last["profile"], "balanced");
  EXPECT_EQ(last["window"], 1);
}

TEST(WorkerProtocol, ReturnedSignalsAreCleaned) {
  const std::string code =
      "def on_bar(context, data):\n"
      "    mode = context.mode\n"
      "    if mode == 'none':\n"
      "        return None\n"
      "    if mode == 'one':\n"
      "        return {'action': 'sell', 'ticker': 'A'}\n"
      "    if mode == 'many':\n"
      "        return [{'action': 'buy', 'i': i} for i in range(1500)]\n"
      "    if mode == 'loop':\n"
      "        x = []\n"
      "        x.append(x)\n"
      "        return [{'action': 'buy', 'x': x}]\n"
      "    return [{'action': 'BUY ', '__hidden': 1, 'tags': {3}, 1: 'one'},\n"
      "            {'side': 'Sell', 'action': ''}, {'action': 'exit'}, 'text', None,\n"
      "            {'side': 'watch', 'reason': '观察'}]\n";
  std::string input = init_line(code);
  for (const char* mode : {"list", "none", "one", "many", "loop"}) {
    input += worker_json({{"type", "on_bar"}, {"context", {{"mode", mode}}}}) + "\n";
  }
  const std::vector<std::string> out = run_worker(input);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[1],
            "{\"ok\":true,\"signals\":[{\"action\":\"buy\",\"tags\":\"{3}\",\"1\":\"one\"},"
            "{\"side\":\"Sell\",\"action\":\"sell\"},"
            "{\"side\":\"watch\",\"reason\":\"\\u89c2\\u5bdf\",\"action\":\"watch\"}]}");
  EXPECT_EQ(out[2], "{\"ok\":true,\"signals\":[]}");
  EXPECT_EQ(out[3], "{\"ok\":true,\"signals\":[{\"action\":\"sell\",\"ticker\":\"A\"}]}");
  const Json many = parse_json(out[4])["signals"];
  EXPECT_EQ(many.size(), 1000u);
  EXPECT_EQ(many.back()["i"], 999);
  EXPECT_EQ(error_of(out[5]).rfind("ValueError: Circular reference", 0), 0u);
}

TEST(WorkerProtocol, ParametersPersistAndInitializeRunsOnceAfterSuccess) {
  const std::string code =
      "def initialize(context):\n"
      "    context.parameters['runs'] = context.parameters.get('runs', 0) + 1\n"
      "    if context.parameters['runs'] == 1:\n"
      "        return 1 / 0\n"
      "def on_bar(context, data):\n"
      "    seen = context.get('extra')\n"
      "    context.extra = 'set'\n"
      "    context.parameters['calls'] = context.parameters.get('calls', 0) + 1\n"
      "    return {'action': 'hold', 'params': context.parameters, 'seen': seen}\n";
  const std::vector<std::string> out = run_worker(init_line(code, {{"runs", 0}}) +
                                                  "{\"type\":\"call\"}\n{\"type\":\"call\"}\n"
                                                  "{\"type\":\"call\"}\n");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(error_of(out[1]), "ZeroDivisionError: division by zero");
  // initialize failed once (its change to the parameters stays), ran again, then never again.
  EXPECT_EQ(out[2],
            "{\"ok\":true,\"signals\":[{\"action\":\"hold\",\"params\":{\"runs\":2,\"calls\":1},"
            "\"seen\":null}]}");
  EXPECT_EQ(out[3],
            "{\"ok\":true,\"signals\":[{\"action\":\"hold\",\"params\":{\"runs\":2,\"calls\":2},"
            "\"seen\":null}]}");
}

TEST(WorkerProtocol, UniverseOfRowsGivesTheBarsOfTheObjectForm) {
  // Reads every bar three ways, changes its copies and checks the universe kept its own.
  const std::string code =
      "def on_bar(context, data):\n"
      "    bars = data['A'].bars\n"
      "    for b in bars:\n"
      "        b['close'] = -1\n"
      "    bars[0]['close'] = -2\n"
      "    return {'action': 'hold', 'iterated': [dict(b) for b in bars],\n"
      "            'indexed': [bars[i].ma5 for i in range(len(bars))],\n"
      "            'sliced': [b.get('close') for b in bars[1:]], 'latest': data['A'].latest,\n"
      "            'codes': sorted(data.keys())}\n";
  const std::string call =
      "{\"type\":\"call\",\"selectedTickers\":[\"A\",\"B\"],\"indices\":{\"A\":2}}\n";
  const std::vector<std::string> objects = run_worker(
      init_line(code) +
      R"({"type":"set_universe","barsByCode":{"A":[{"date":"d0","close":1,"ma5":null},)"
      R"({"date":"d1","close":2.5,"ma5":1.0},{"date":"d2","close":3,"ma5":2.0}],"X":5,)"
      R"("B":[{"date":"d0","close":9,"ma5":null}]}})" "\n" + call + call);
  const std::vector<std::string> rows = run_worker(
      init_line(code) +
      R"({"type":"set_universe","fields":["date","close","ma5"],"rowsByCode":{"A":[["x",0,0]],)"
      R"("X":5,"B":[["d0",9,null],7],"A":[["d0",1,null],["d1",2.5,1.0],["d2",3,2.0]]}})" "\n" +
      call + call +
      R"({"type":"set_universe","fields":"date","rowsByCode":{}})" "\n"
      R"({"type":"set_universe","fields":[],"rowsByCode":[1]})" "\n");
  ASSERT_EQ(objects.size(), 4u);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1], "{\"ok\":true,\"symbols\":2}");
  EXPECT_EQ(rows[2], objects[2]);
  EXPECT_EQ(rows[3], objects[3]);
  EXPECT_EQ(parse_json(rows[3])["signals"][0]["sliced"], Json::array({2.5, 3}));
  EXPECT_EQ(error_of(rows[4]), "ValueError: fields must be an array of texts.");
  EXPECT_EQ(error_of(rows[5]), "ValueError: rowsByCode must be an object.");
}

TEST(WorkerProtocol, ABarCopyGivenALatestEntryFallsBackToIt) {
  // Each way of adding the entry; get, indexing and attributes then all read through it.
  const std::string code =
      "def on_bar(context, data):\n"
      "    bars = data['A'].bars\n"
      "    out = []\n"
      "    for how in range(5):\n"
      "        b = bars[0] if how < 4 else [x for x in bars][1]\n"
      "        if how == 0 or how == 4:\n"
      "            b['latest'] = {'x': how}\n"
      "        elif how == 1:\n"
      "            b.update(latest={'x': how})\n"
      "        elif how == 2:\n"
      "            b.setdefault('latest', {'x': how})\n"
      "        else:\n"
      "            b |= {'latest': {'x': how}}\n"
      "        out.append([b.get('x'), b['x'], b.x, b.get('close')])\n"
      "    return {'action': 'hold', 'follow': out, 'clean': bars[0].get('x', 'none')}\n";
  const std::vector<std::string> out = run_worker(
      init_line(code) + universe_line() + "{\"type\":\"call\",\"selectedTickers\":[\"A\"]}\n");
  ASSERT_EQ(out.size(), 3u);
  const Json signal = parse_json(out[2])["signals"][0];
  EXPECT_EQ(signal["follow"], parse_json("[[0,0,0,0],[1,1,1,0],[2,2,2,0],[3,3,3,0],[4,4,4,1]]"));
  EXPECT_EQ(signal["clean"], "none");
}

TEST(WorkerProtocol, ScriptsSeeOnlyTheAllowedBuiltinsAndTheWrappers) {
  const std::string code =
      "def on_bar(context, data):\n"
      "    bars = data['A'].bars\n"
      "    return {'action': 'hold',\n"
      "            'first': bars[0].close, 'slice': [b.close for b in bars[1:3]],\n"
      "            'fallback': data['A']['close'], 'get': context.get('nope', 7),\n"
      "            'len': len(bars), 'keys': sorted(data['A'].position.keys())}\n";
  const std::vector<std::string> out = run_worker(
      init_line(code) +
      "{\"type\":\"on_bar\",\"data\":{\"A\":{\"latest\":{\"close\":9},"
      "\"bars\":[{\"close\":1},{\"close\":2},{\"close\":3}],\"position\":{\"q\":1}}}}\n" +
      init_line("def on_bar(context, data):\n    return [len(dir())]\n") +
      init_line("def on_bar(context, data):\n    return [iter([1])]\n") +
      "{\"type\":\"on_bar\"}\n");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[1],
            "{\"ok\":true,\"signals\":[{\"action\":\"hold\",\"first\":1,"
            "\"slice\":[2,3],\"fallback\":9,\"get\":7,\"len\":3,\"keys\":[\"q\"]}]}");
  EXPECT_EQ(error_of(out[2]).rfind("ValueError: ", 0), 0u);
  // A name the checks let through still finds no such builtin when it runs.
  EXPECT_EQ(error_of(out[4]).rfind("NameError: name 'iter' is not defined", 0), 0u) << out[3];
}

}  // namespace
}  // namespace quorvane::plugin
