// Save and load of a dashboard state close to its 16 MiB cap, through the host operations the
// pages call (argument parsing, normalisation, compact writing, reading back, answer text).
//   store_bench [repetitions]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/quorvane_api.h"
#include "app/app_paths.h"
#include "platform/system_platform.h"
#include "stores/dashboard_state.h"
#include "stores/dashboard_store.h"
#include "stores/store_files.h"

namespace {

namespace fs = std::filesystem;
using quorvane::Json;
using Clock = std::chrono::steady_clock;

// Normalisation widens the records of the full lists by about 150 KiB; the stored document must
// stay within the cap for a load to read it back.
constexpr std::size_t kTargetBytes = 16 * 1024 * 1024 - 256 * 1024;
constexpr int kDefaultRepetitions = 5;

// Full lists at their caps plus intraday snapshots padded until the text nears kTargetBytes.
Json large_state() {
  Json state = Json::object();
  Json& watch = state["stockWatchList"] = Json::array();
  for (int i = 0; i < 300; ++i) watch.push_back({{"code", std::to_string(600000 + i)}, {"name", "股票名称"}, {"industry", "银行"}});
  Json& history = state["stockSignalHistory"] = Json::array();
  for (int i = 0; i < 360; ++i) {
    history.push_back({{"code", std::to_string(600000 + i)}, {"date", "2024-06-12"}, {"signal", "放量突破"},
                       {"changeText", "<b>信号变化</b> 说明文字"}, {"buyScore", 71.5}, {"createdAt", 1718160000000LL}});
  }
  Json& plans = state["tradePlans"] = Json::array();
  for (int i = 0; i < 160; ++i) {
    plans.push_back({{"id", "plan-" + std::to_string(i)}, {"code", std::to_string(300000 + i)},
                     {"note", std::string(400, 'n')}, {"confidence", 66.666}});
  }
  Json& snapshots = state["intradaySnapshots"] = Json::array();
  for (int i = 0; i < 20; ++i) snapshots.push_back({{"time", i}, {"rows", Json::array()}});
  std::size_t size = quorvane::dump_json(state).size();
  const Json row = {{"code", "600519"}, {"name", "贵州茅台"}, {"change", 1.2345}, {"amount", 123456789.0}};
  const std::size_t row_bytes = quorvane::dump_json(row).size() + 1;
  for (int i = 0; size + row_bytes < kTargetBytes; i = (i + 1) % 20, size += row_bytes) {
    snapshots[i]["rows"].push_back(row);
  }
  return state;
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-36s min %8.1f ms   median %8.1f ms   max %8.1f ms\n", name, samples.front(),
              samples[samples.size() / 2], samples.back());
}

// Where the time of one save and load goes: parsing, normalising, writing out, disk.
void report_phases(const std::string& text, const fs::path& dir, int repetitions) {
  std::vector<double> parse, normalise, serialise, write;
  for (int i = 0; i < repetitions; ++i) {
    Clock::time_point start = Clock::now();
    Json parsed = quorvane::parse_json(text);
    parse.push_back(milliseconds_since(start));
    start = Clock::now();
    Json state = quorvane::stores::normalize_dashboard_state(parsed);
    normalise.push_back(milliseconds_since(start));
    start = Clock::now();
    std::string content = quorvane::dump_json(state);
    serialise.push_back(milliseconds_since(start));
    start = Clock::now();
    quorvane::platform::write_file_atomically(dir / "phase.json", content);
    write.push_back(milliseconds_since(start));
  }
  report("  phase: parse_json", parse);
  report("  phase: normalize_dashboard_state", normalise);
  report("  phase: dump_json", serialise);
  report("  phase: write + fsync + rename", write);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRepetitions;
  const fs::path dir = fs::temp_directory_path() / ("quorvane-store-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const quorvane::api::QuorvaneAPI api(quorvane::api::HostContext{
      quorvane::app::AppPaths::for_data_dir(dir, std::chrono::system_clock::now()),
      quorvane::platform::make_system_platform()});

  const std::string text = quorvane::dump_json(large_state());
  std::printf("dashboard state argument: %zu bytes (cap %ju)\n", text.size(),
              static_cast<std::uintmax_t>(quorvane::stores::kMaxDashboardStateBytes));
  const Json arguments = Json::array({text});

  std::vector<double> saves;
  std::vector<double> loads;
  std::size_t answer_bytes = 0;
  for (int i = 0; i < repetitions; ++i) {
    Clock::time_point start = Clock::now();
    if (quorvane::api::answer_text(api.call("save_dashboard_state", arguments)) != "true") {
      std::fprintf(stderr, "save failed\n");
      return 1;
    }
    saves.push_back(milliseconds_since(start));
    start = Clock::now();
    answer_bytes = api.call("load_dashboard_state", Json::array()).text.size();
    loads.push_back(milliseconds_since(start));
    if (answer_bytes != fs::file_size(dir / "dashboard_state.json")) {
      std::fprintf(stderr, "load did not answer the stored state\n");
      return 1;
    }
  }
  std::printf("stored file: %ju bytes, load answer: %zu bytes\n",
              static_cast<std::uintmax_t>(fs::file_size(dir / "dashboard_state.json")), answer_bytes);
  report("save_dashboard_state", saves);
  report("load_dashboard_state", loads);
  report_phases(text, dir, repetitions);
  fs::remove_all(dir);
  return 0;
}
