// The cost of the A-share execution rules in a market backtest.
//   execution_rules_bench [STOCKS [DAYS [RUNS]]]      defaults: 500 stocks x 2500 days, 15 runs
// Stores the synthetic market once, then runs the market backtest of the first seed strategy over
// every stored stock through the host operation, alternating the plain fill (the floor: the same
// run without the rules) and executionRules "a-share", at the default cash and at a billion, and
// prints the median wall time of each, their ratio and what the rules skipped. The target: the rules cost at most 10 % more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/quorvane_api.h"
#include "app/app_paths.h"
#include "common/json.h"
#include "platform/system_platform.h"
#include "quant/service/quant_local_service.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
constexpr const char* kFirstSeedStrategy = "均线放量趋势";

std::string first_seed_id(const quant::QuantLocalService& service) {
  for (const Json& record : service.list_strategies()) {
    if (record["name"] == kFirstSeedStrategy) return record["id"].get<std::string>();
  }
  std::fprintf(stderr, "seed strategy missing\n");
  std::exit(1);
}

struct TimedRun {
  double seconds = 0.0;
  Json document;
};

TimedRun timed_market_run(const api::QuorvaneAPI& host, const std::string& strategy_id,
                          const Json& options) {
  const auto start = Clock::now();
  const api::Answer answer =
      host.call("quant_run_market_backtest", Json::array({strategy_id, dump_json(options)}));
  TimedRun run{std::chrono::duration<double>(Clock::now() - start).count(),
               parse_json(answer.text)};
  if (run.document.value("ok", false) != true) {
    std::fprintf(stderr, "market backtest failed: %.300s\n", answer.text.c_str());
    std::exit(1);
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void time_pair(const api::QuorvaneAPI& host, const std::string& strategy_id, double cash,
               int runs, const bench::SyntheticMarketOptions& market) {
  const Json simple = {{"persist", false}, {"initialCash", cash}};
  const Json rules = {{"persist", false}, {"initialCash", cash}, {"executionRules", "a-share"}};
  (void)timed_market_run(host, strategy_id, simple);  // warms the page cache and the allocator
  std::vector<double> simple_seconds;
  std::vector<double> rules_seconds;
  TimedRun simple_run;
  TimedRun rules_run;
  // Each pair swaps which run goes first, so neither gains from the other's warm caches.
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) simple_run = timed_market_run(host, strategy_id, simple);
    rules_run = timed_market_run(host, strategy_id, rules);
    if (run % 2 == 1) simple_run = timed_market_run(host, strategy_id, simple);
    simple_seconds.push_back(simple_run.seconds);
    rules_seconds.push_back(rules_run.seconds);
  }
  const double floor = median(simple_seconds);
  const double measured = median(rules_seconds);
  const double floor_best = *std::min_element(simple_seconds.begin(), simple_seconds.end());
  const double best = *std::min_element(rules_seconds.begin(), rules_seconds.end());
  std::printf("market backtest  %d stocks x %d days, cash %.0f, median of %d runs\n",
              market.stocks, market.trading_days, cash, runs);
  std::printf("  simple fills (floor)  %.3f s  %lld trades  return %.2f %%\n", floor,
              simple_run.document["tradeCount"].get<long long>(),
              simple_run.document["totalReturnPct"].get<double>());
  std::printf("  a-share rules         %.3f s  %lld trades  return %.2f %%  skipped %s\n",
              measured, rules_run.document["tradeCount"].get<long long>(),
              rules_run.document["totalReturnPct"].get<double>(),
              dump_json(rules_run.document["skippedFills"]["counts"]).c_str());
  std::printf("  ratio of medians %.3f, of best runs %.3f (%.3f s / %.3f s; target at most 1.10)\n",
              measured / floor, best / floor_best, best, floor_best);
}

}  // namespace

int main(int argc, char** argv) {
  bench::SyntheticMarketOptions options;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;

  const auto data_dir = std::filesystem::temp_directory_path() / "quorvane-execution-rules-bench";
  std::filesystem::remove_all(data_dir);
  const quant::QuantLocalService service(data_dir / "quant");
  bench::store_market(service.db_path(), bench::generate_market(options));
  const api::QuorvaneAPI host(
      api::HostContext{app::AppPaths::for_data_dir(data_dir, std::chrono::system_clock::now()),
                       platform::make_system_platform()});
  const std::string strategy_id = first_seed_id(service);

  // At the default cash the rules rarely stop an order; at a billion they cut many.
  for (const double cash : {100000.0, 1e9}) {
    time_pair(host, strategy_id, cash, runs, options);
  }
  std::filesystem::remove_all(data_dir);
  return 0;
}
