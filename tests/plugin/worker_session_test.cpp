// The host's worker session against real worker processes (the built worker, or small shell
// stand-ins for workers that crash or talk nonsense): loading, calls, time-outs, failures and
// that no worker process is left behind however the session ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "common/error.h"
#include "platform/system_platform.h"
#include "plugin/python_plugin_worker_session.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::plugin {
namespace {

namespace strategy = quant::strategy;

WorkerCommand worker_command() { return {{QUORVANE_PLUGIN_WORKER}, ""}; }
std::shared_ptr<platform::Platform> system_platform() {
  static const std::shared_ptr<platform::Platform> kPlatform = platform::make_system_platform();
  return kPlatform;
}
WorkerCommand script_command(const std::string& name, const std::string& directory = "") {
  return {{std::string(QUORVANE_TEST_SCRIPTS) + "/" + name}, directory};
}

// Live or unreaped children of this process.
int child_count() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state, parent;
    fields >> state >> parent;
    if (parent == self) ++count;
  }
  return count;
}

const std::string kEcho =
    "def on_bar(context, data):\n"
    "    return [{'ticker': t, 'action': 'buy', 'n': len(data[t].bars),\n"
    "             'w': context.history_window, 'p': context.parameters.get('k')}\n"
    "            for t in context.selected_tickers]\n";

std::string failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

// A call that fails with kind and message and leaves no worker: later calls find none.
void expect_call_ends_the_worker(PythonPluginWorkerSession& session, ErrorKind kind,
                                 const std::string& message) {
  try {
    session.call({});
    FAIL() << "answered";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(std::string(error.what()), message);
  }
  EXPECT_EQ(child_count(), 0);
  EXPECT_EQ(failure([&] { session.call({}); }), "Python plugin worker is not running");
}

Json five_bars() {
  Json bars = Json::array();
  for (int i = 0; i < 5; ++i) bars.push_back({{"date", "d" + std::to_string(i)}, {"close", i}});
  return {{"A", bars}};
}

TEST(WorkerSession, FromDocumentLoadsCallsAndSendsTheWindowOnlyWhenGiven) {
  const Json dsl = {{"python", {{"code", ""}}},
                    {"code", kEcho},
                    {"pythonCode", "x"},
                    {"parameters", {{"k", "v"}}}};
  auto session = PythonPluginWorkerSession::from_dsl(dsl, system_platform(), 30.0, worker_command());
  EXPECT_EQ(session->timeout(), 30.0);
  session->open();
  EXPECT_EQ(session->set_universe(five_bars()), 1);
  strategy::PluginCall call;
  call.selected_tickers = {"A"};
  call.indices = {{"A", 3}};
  const Json whole = session->call(call);
  EXPECT_EQ(whole, parse_json(R"([{"ticker":"A","action":"buy","n":4,"w":0,"p":"v"}])"));
  call.history_window = 0;
  EXPECT_EQ(session->call(call)[0]["n"], 4);
  call.history_window = 2;
  EXPECT_EQ(session->call(call)[0]["n"], 2);
  session.reset();
  EXPECT_EQ(child_count(), 0);
}

TEST(WorkerSession, TimeoutsAreAtLeastOneSecond) {
  const std::vector<std::pair<std::optional<double>, double>> cases = {
      {std::nullopt, 15.0}, {0.0, 15.0}, {0.2, 1.0}, {45.0, 45.0}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(PythonPluginWorkerSession(kEcho, Json::object(), given, system_platform()).timeout(), expected);
  }
}

TEST(WorkerSession, RefusedScriptsStartNothing) {
  const auto directory =
      std::filesystem::temp_directory_path() / ("quorvane-session-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string host_refusal = failure([&] {
    PythonPluginWorkerSession session("import os\n" + kEcho, Json::object(), 1.0, system_platform(),
                                      script_command("record_start.sh", directory.string()));
    session.open();
  });
  EXPECT_FALSE(host_refusal.empty());
  EXPECT_FALSE(std::filesystem::exists(directory / "started"));
  std::filesystem::remove_all(directory);

  // Passes the host's checks, refused by the worker's: the worker's message, no worker left.
  const std::string annotated = "def on_bar(context: int, data):\n    return []\n";
  const std::string worker_refusal = failure([&] {
    PythonPluginWorkerSession session(annotated, Json::object(), 5.0, system_platform(), worker_command());
    session.open();
  });
  EXPECT_EQ(worker_refusal.rfind("ValueError: ", 0), 0u) << worker_refusal;
  EXPECT_EQ(child_count(), 0);
}

// A failure names the innermost line of the script it passed through: a helper's line, not its
// caller's; the script's own line when the failure is raised inside the objects the script uses.
TEST(WorkerSession, ScriptErrorsNameTheirLineAndTheWorkerKeepsServing) {
  PythonPluginWorkerSession session(
      "def ratio(n):\n"
      "    return 1 / n\n"
      "def on_bar(context, data):\n"
      "    tickers = context.selected_tickers\n"
      "    if tickers == ['B']:\n"
      "        return [{'action': 'hold', 'x': ratio(len(tickers))}]\n"
      "    if tickers:\n"
      "        return [{'action': 'hold', 'x': data['missing'].close}]\n"
      "    return [{'action': 'hold', 'x': ratio(len(tickers))}]\n",
      Json::object(), 5.0, system_platform(), worker_command());
  session.open();
  const std::vector<std::pair<std::vector<std::string>, std::string>> failures = {
      {{}, "专业Python策略运行错误：第 2 行 ZeroDivisionError: division by zero"},
      {{"A"}, "专业Python策略运行错误：第 8 行 KeyError: 'missing'"}};
  for (const auto& [tickers, message] : failures) {
    strategy::PluginCall call;
    call.selected_tickers = tickers;
    try {
      session.call(call);
      FAIL() << message;
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kInvalidInput);
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  strategy::PluginCall call;
  call.selected_tickers = {"B"};
  EXPECT_EQ(session.call(call)[0]["x"], 1.0);
  const Json answer = session.request({{"type", "nope"}});
  EXPECT_EQ(answer["error"], "ValueError: Unsupported worker request: nope");
  EXPECT_FALSE(answer.contains("line"));  // never reached the script
}

// A line the worker names that is no line of the script leaves the message as the worker wrote it.
TEST(WorkerSession, LinesOutsideTheScriptAreIgnored) {
  PythonPluginWorkerSession session("def on_bar(context, data):\n    return []\n", Json::object(),
                                    5.0, system_platform(), script_command("stray_lines_after_init.sh"));
  session.open();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(failure([&] { session.call({}); }), "ValueError: stray") << i;
}

TEST(WorkerSession, SilentWorkerIsKilledAtTheLimit) {
  PythonPluginWorkerSession session(
      "def on_bar(context, data):\n    n = 0\n    for i in range(10 ** 15):\n        n += i\n"
      "    return []\n",
      Json::object(), 0.5, system_platform(), worker_command());
  session.open();
  expect_call_ends_the_worker(session, ErrorKind::kTimeout, "Python plugin strategy timed out after 1.0s");
}

TEST(WorkerSession, DeadWorkersAndNonsenseAnswers) {
  PythonPluginWorkerSession crashing(kEcho, Json::object(), 5.0, system_platform(),
                                     script_command("crash_after_init.sh"));
  crashing.open();
  const std::string dead =
      "Python plugin worker exited unexpectedly: Traceback (most recent call last):; Fatal "
      "Python error: Segmentation fault";
  EXPECT_EQ(failure([&] { crashing.call({}); }), dead);
  EXPECT_EQ(failure([&] { crashing.call({}); }), dead);  // stays dead until closed
  crashing.close();
  EXPECT_EQ(failure([&] { crashing.call({}); }), "Python plugin worker is not running");

  PythonPluginWorkerSession talking(kEcho, Json::object(), 5.0, system_platform(),
                                    script_command("garbage_after_init.sh"));
  talking.open();
  EXPECT_EQ(failure([&] { talking.call({}); }),
            "Python plugin worker returned invalid output: this is not json\n");
  EXPECT_EQ(failure([&] { talking.call({}); }), "invalid worker response");
  EXPECT_EQ(dead_worker_message({"a", "", ""}), "Python plugin worker exited unexpectedly: a");
  EXPECT_EQ(dead_worker_message({}), "Python plugin worker exited unexpectedly");
}

// The worker runs the definitions too; an annotation that would fail is never evaluated.
TEST(WorkerSession, TheWorkerLeavesAnnotationsUnevaluated) {
  PythonPluginWorkerSession session(kEcho + "def helper(x: 1 / 0) -> [0] * 10**12:\n    return x\n",
                                    Json::object(), 5.0, system_platform(), worker_command());
  EXPECT_NO_THROW(session.open());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Descendants that keep the worker's output open hold the host no longer than the limit: the
// group is killed, and the readers stop even for one that left the group.
TEST(WorkerSession, DescendantsHoldingTheOutputDoNotHoldTheHost) {
  struct Row {
    const char* how;
    const char* message;
    double bound_seconds;
  };
  for (const Row& row : {Row{"stop", "Python plugin strategy timed out after 1.0s", 2.0},
                         Row{"exit", "Python plugin worker exited unexpectedly", 1.0}}) {
    WorkerCommand command = script_command("hold_output_after_init.sh");
    command.argv.push_back(row.how);
    auto session = std::make_unique<PythonPluginWorkerSession>(kEcho, Json::object(), 1.0,
                                                               system_platform(), command);
    session->open();
    if (std::string(row.how) == "exit") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] { session->call({}); }), row.message);
    session.reset();
    EXPECT_LT(seconds_since(start), row.bound_seconds) << row.how;
    EXPECT_EQ(child_count(), 0);
  }
}

TEST(WorkerSession, AnOverlongAnswerLineIsAClearFailure) {
  PythonPluginWorkerSession session(kEcho, Json::object(), 20.0, system_platform(),
                                    script_command("long_line_after_init.sh"));
  session.open();
  expect_call_ends_the_worker(session, ErrorKind::kRuntime,
                              "Python plugin worker answer is longer than 67108864 bytes");
}

// A platform on which no program starts (no process slots left, say).
class RefusingPlatform : public platform::Platform {
 public:
  std::unique_ptr<platform::ChildProcess> spawn(const platform::ProcessOptions& options) override {
    throw platform::SpawnError(options.argv.at(0), "Resource temporarily unavailable");
  }
  bool open_with_desktop(const std::string&) override { return false; }
  platform::HttpResponse http_get(const platform::HttpRequest&) override {
    throw platform::HttpError(platform::HttpFailureKind::kOther, "no network here");
  }
};

TEST(WorkerSession, AWorkerThatCannotStartIsARuntimeFailureAndLeavesNothingRunning) {
  PythonPluginWorkerSession session(kEcho, Json::object(), 5.0,
                                    std::make_shared<RefusingPlatform>(), worker_command());
  try {
    session.open();
    FAIL() << "opened without a worker";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kRuntime);
    EXPECT_STREQ(error.what(), "Python plugin worker could not start: Resource temporarily unavailable");
  }
  EXPECT_EQ(failure([&] { session.call({}); }), "Python plugin worker is not running");
  EXPECT_EQ(child_count(), 0);
}

TEST(WorkerSession, RunnerSendsPreparedBarsAndReadsTheAnswerIntoTypedSignals) {
  std::vector<quant::warehouse::StoredBar> rows(3);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].code = "600000";
    rows[i].date = "2024-01-0" + std::to_string(i + 2);
    rows[i].close = 7.0 + static_cast<double>(i);
  }
  const strategy::PreparedBars prepared = strategy::prepare_bars(rows);
  const WorkerPluginRunner runner(system_platform(), worker_command());
  auto session = runner.open(
      {{"code",
        "def on_bar(context, data):\n"
        "    d = data['600000']\n"
        "    return {'ticker': '600000', 'action': 'BUY', 'confidence': 0.5,\n"
        "            'reason': '|'.join(map(str, (d.close, d.trading_date, d.bars[-1].ma5, len(d.bars))))}\n"}},
      5.0);
  session->set_universe({{"600000", &prepared}});
  strategy::PluginCall call;
  call.selected_tickers = {"600000"};
  const strategy::PluginSignals signals = session->call(call);
  ASSERT_EQ(signals.all().size(), 1u);
  const strategy::PluginSignal& signal = signals.all().front();
  EXPECT_EQ(signal.code, "600000");
  EXPECT_EQ(signal.action, "buy");
  EXPECT_EQ(signal.confidence, 0.5);
  EXPECT_EQ(signal.reason, "9.0|2024-01-04|None|3");
}

TEST(WorkerSession, ScopeLeftByAnExceptionEndsTheWorker) {
  const WorkerPluginRunner runner(system_platform(), worker_command());
  try {
    auto session = runner.open({{"plugin", {{"code", kEcho}}}}, 5.0);
    EXPECT_EQ(child_count(), 1);
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(child_count(), 0);
}

}  // namespace
}  // namespace quorvane::plugin
