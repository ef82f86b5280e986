// Research runs on one thread against every core, on a synthetic market.
//   research_bench [STOCKS [DAYS [ROUNDS [CASE]]]]   defaults: 500 stocks x 2500 trading days,
//                                                   5 rounds, every case (else those whose
//                                                   name contains CASE)
// Stores the market once, then alternates, round by round, one-thread and all-core services
// (so that the busy machine's load falls on both alike) over:
//   1. an optimisation of 48 market trials (60 stocks) with the validation of the best;
//   2. an optimisation of the default 12 trials;
//   3. a validation on its own (80 stocks, both periods).
// Prints medians and bests of each, the speed-ups of the medians and of the bests, the cores the
// all-core runs kept busy (CPU time over wall time), the machine's load average before and
// after, and whether every document matched the first one-thread run.
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/parallel.h"
#include "quant/service/quant_local_service.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
constexpr const char* kFirstSeedStrategy = "均线放量趋势";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string first_seed_id(const quant::QuantLocalService& service) {
  for (const Json& record : service.list_strategies()) {
    if (record["name"] == kFirstSeedStrategy) return record["id"].get<std::string>();
  }
  std::fprintf(stderr, "seed strategy missing\n");
  std::exit(1);
}

// 4 x 4 x 3 combinations of the rule strategy's parameters.
Json grid_of_48() {
  return Json{{"entry.volume_ratio_20", Json::array({1.05, 1.1, 1.2, 1.35})},
              {"risk.stopLossPct", Json::array({0.05, 0.08, 0.1, 0.12})},
              {"risk.positionRatio", Json::array({0.15, 0.2, 0.25})}};
}

using Operation = std::function<Json(const quant::QuantLocalService&)>;

struct Case {
  Case(const char* case_name, Operation operation) : name(case_name), run(std::move(operation)) {}

  const char* name;
  Operation run;
  std::vector<double> one, many;  // wall seconds
  std::vector<double> busy;       // cores kept busy by the all-core runs: CPU seconds / wall
  std::string document;           // of the first one-thread run
  bool identical = true;
};

double cpu_seconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double load_average() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return -1.0;
  return static_cast<double>(info.loads[0]) / static_cast<double>(1 << SI_LOAD_SHIFT);
}

double timed(const std::filesystem::path& root, std::size_t threads, Case& c) {
  const quant::QuantLocalService service(root, nullptr, nullptr, threads);
  const auto start = Clock::now();
  const double cpu = cpu_seconds();
  const Json document = c.run(service);
  const double wall = seconds_since(start);
  if (threads > 1) c.busy.push_back((cpu_seconds() - cpu) / wall);
  if (document.value("ok", false) != true) {
    std::fprintf(stderr, "%s failed: %.300s\n", c.name, dump_json(document).c_str());
    std::exit(1);
  }
  const std::string text = dump_json(document);
  if (c.document.empty()) c.document = text;
  if (text != c.document) c.identical = false;
  return wall;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void report(const Case& c, std::size_t threads) {
  std::printf("%-22s 1 thread median %.3f s best %.3f s | %zu threads median %.3f s best %.3f s | "
              "speed-up median %.2fx best %.2fx | %.1f cores busy (median) | documents %s\n",
              c.name, median(c.one), best(c.one), threads, median(c.many), best(c.many),
              median(c.one) / median(c.many), best(c.one) / best(c.many), median(c.busy),
              c.identical ? "identical" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  bench::SyntheticMarketOptions options;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  const auto data_dir = std::filesystem::temp_directory_path() / "quorvane-research-bench";
  std::filesystem::remove_all(data_dir);
  const auto root = data_dir / "quant";
  std::string strategy_id;
  {
    const quant::QuantLocalService service(root);
    const auto start = Clock::now();
    bench::store_market(service.db_path(), bench::generate_market(options));
    strategy_id = first_seed_id(service);
    // The column store is built by the first read; no timed run pays for it.
    service.run_market_backtest(strategy_id, Json{{"maxSymbols", 1}});
    std::printf("market: %d stocks, %d days stored in %.1f s\n", options.stocks,
                options.trading_days, seconds_since(start));
  }

  const std::size_t threads = usable_thread_count();
  std::vector<Case> cases;
  cases.push_back({"optimisation 48 trials", [&](const quant::QuantLocalService& service) {
                     return service.optimize_strategy_parameters(
                         strategy_id, Json{{"grid", grid_of_48()}, {"maxTrials", 48}});
                   }});
  cases.push_back({"optimisation 12 trials", [&](const quant::QuantLocalService& service) {
                     return service.optimize_strategy_parameters(strategy_id, Json::object());
                   }});
  cases.push_back({"validation", [&](const quant::QuantLocalService& service) {
                     return service.validate_strategy(strategy_id, Json::object());
                   }});

  if (argc > 4) {
    const std::string only = argv[4];
    std::erase_if(cases, [&](const Case& c) { return std::string(c.name).find(only) == std::string::npos; });
  }
  std::printf("%zu usable threads, load average %.1f before\n", threads, load_average());
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      c.one.push_back(timed(root, 1, c));
      c.many.push_back(timed(root, threads, c));
    }
  }
  for (const Case& c : cases) report(c, threads);
  std::printf("load average %.1f after (%d rounds)\n", load_average(), rounds);
  std::filesystem::remove_all(data_dir);
  return 0;
}
