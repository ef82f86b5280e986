// Plugin worker round trips: trivial "call" requests through a session to the built worker,
// against the floor of the same line exchange with a process that answers every line with a
// fixed reply (pipes and wake-ups only); and the cost of one "set_universe" of 500 stocks x 260
// bars of prepared-bar documents.
//   plugin_worker_bench [round trips]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "plugin/worker_json.h"
#include "common/json.h"
#include "platform/system_platform.h"
#include "plugin/python_plugin_worker_session.h"
#include "plugin/worker_process.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr const char* kTrivial = "def on_bar(context, data):\n    return []\n";
constexpr int kStocks = 500;
constexpr int kBars = 260;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double floor_rate(int trips) {
  const auto system = platform::make_system_platform();
  plugin::WorkerProcess process(*system, {{"/bin/sed", "-u", "s/.*/{\"ok\":true,\"signals\":[]}/"}, ""});
  const std::string line =
      plugin::worker_json({{"type", "call"}, {"selectedTickers", Json::array()}}) + "\n";
  const auto start = Clock::now();
  for (int i = 0; i < trips; ++i) {
    process.write(line);
    const plugin::OutputLine answer = process.next_line(Clock::now() + std::chrono::seconds(10));
    if (answer.kind != plugin::OutputLine::kLine) std::abort();
    (void)parse_json(answer.text);
  }
  return trips / seconds_since(start);
}

Json universe() {
  Json bars_by_code = Json::object();
  for (int s = 0; s < kStocks; ++s) {
    Json bars = Json::array();
    for (int i = 0; i < kBars; ++i) {
      const double close = 10.0 + (i % 17) * 0.1 + s * 0.001;
      bars.push_back({{"code", std::to_string(600000 + s)},
                      {"date", "2024-01-02"},
                      {"open", close - 0.05},
                      {"high", close + 0.1},
                      {"low", close - 0.1},
                      {"close", close},
                      {"volume", 120000 + i},
                      {"amount", 1.2e6 + i},
                      {"ma5", close},
                      {"ma10", close},
                      {"ma20", close},
                      {"ma60", close},
                      {"volume_ma5", 1.1e5},
                      {"volume_ratio_20", 1.05},
                      {"return_20", 0.02}});
    }
    bars_by_code[std::to_string(600000 + s)] = std::move(bars);
  }
  return bars_by_code;
}

}  // namespace

int main(int argc, char** argv) {
  const int trips = argc > 1 ? std::atoi(argv[1]) : 20000;
  plugin::PythonPluginWorkerSession session(kTrivial, Json::object(), 30.0,
                                            platform::make_system_platform(),
                                            {{QUORVANE_PLUGIN_WORKER}, ""});
  session.open();
  quant::strategy::PluginCall call;
  auto start = Clock::now();
  for (int i = 0; i < trips; ++i) session.call(call);
  const double rate = trips / seconds_since(start);
  const double floor = floor_rate(trips);
  std::printf("call round trips: %.0f/s (floor %.0f/s, %.2fx)\n", rate, floor, floor / rate);

  const Json bars = universe();
  start = Clock::now();
  const std::size_t bytes = plugin::worker_json(bars).size();
  const double writing = seconds_since(start);
  start = Clock::now();
  session.set_universe(bars);
  std::printf(
      "set_universe %d stocks x %d bars (%.1f MB): %.3f s, of which %.3f s writing the line\n",
      kStocks, kBars, bytes / 1e6, seconds_since(start), writing);
  return 0;
}
