// Signals on a synthetic market.
//   signal_bench [STOCKS [DAYS]]      defaults: 300 stocks x 2500 trading days
// Stores the market once in a real database, then times whole calls (open the connection, run
// the operation, write the answer text):
//   1. a scan of every stored stock (limit 300) with the first seed strategy, on every usable
//      core and on one thread;
//   2. one stock's signal;
//   3. the performance of the signals the scans stored.
// The database stays at the printed path so that signal_floor can read the same market.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/parallel.h"
#include "common/run_control.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/db/transaction.h"
#include "quant/service/signal_requests.h"
#include "quant/signals/signal_generation.h"
#include "quant/signals/signal_performance.h"
#include "quant/signals/signal_scan.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_seeds.h"
#include "quant/warehouse/bar_store.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr const char* kFirstSeedStrategy = "均线放量趋势";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

std::string first_seed_id(const std::filesystem::path& db_path) {
  for (const Json& record : quant::strategy::list_strategies(quant::db::Connection::open(db_path))) {
    if (record["name"] == kFirstSeedStrategy) return record["id"].get<std::string>();
  }
  std::fprintf(stderr, "seed strategy missing\n");
  std::exit(1);
}

// Runs a whole call kRuns times; prints the median and best wall time and the last answer's size.
template <typename Call>
Json time_call(const char* label, Call call) {
  std::vector<double> wall;
  Json answer;
  std::size_t text_bytes = 0;
  const double cpu = cpu_seconds();
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    answer = call();
    text_bytes = dump_json(answer).size();
    wall.push_back(seconds_since(start));
  }
  std::sort(wall.begin(), wall.end());
  std::printf("%-22s median %.3f s, best %.3f s, cpu %.3f s per call, answer %zu bytes\n", label,
              wall[wall.size() / 2], wall.front(), (cpu_seconds() - cpu) / kRuns, text_bytes);
  if (answer.value("ok", false) != true) {
    std::fprintf(stderr, "%s failed: %.300s\n", label, dump_json(answer).c_str());
    std::exit(1);
  }
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  bench::SyntheticMarketOptions options;
  options.stocks = 300;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);

  const auto folder = std::filesystem::temp_directory_path() / "quorvane-signal-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto db_path = folder / "quant.sqlite3";
  auto start = Clock::now();
  const auto market = bench::generate_market(options);
  bench::store_market(db_path, market);
  quant::strategy::ensure_default_strategies(quant::db::Connection::open(db_path));
  std::printf("market: %d stocks, %d days stored in %.1f s at %s\n", options.stocks,
              options.trading_days, seconds_since(start), db_path.c_str());

  const std::string strategy_id = first_seed_id(db_path);
  const std::size_t threads = usable_thread_count();
  std::printf("threads: %zu\n", threads);
  const auto scan_on = [&](std::size_t thread_count) {
    const auto connection = quant::db::Connection::open(db_path);
    return quant::signals::scan_signals(connection, {}, strategy_id,
                                        quant::read_scan_options(Json{{"limit", 300}}), nullptr,
                                        no_run_control(), thread_count);
  };
  const Json scan = time_call("scan (limit 300)", [&] { return scan_on(threads); });
  time_call("scan on one thread", [&] { return scan_on(1); });
  std::printf("  scanned %lld, signals %zu, observations %zu, errors %lld\n",
              scan["scanned"].get<long long>(), scan["signals"].size(),
              scan["observations"].size(), scan["summary"]["error"].get<long long>());
  time_call("one signal", [&] {
    const auto connection = quant::db::Connection::open(db_path);
    return quant::signals::generate_signal(
        connection, {}, strategy_id, quant::warehouse::RequestedCode::read(market.front().code),
        quant::read_signal_options(Json{{"persist", false}}));
  });
  const Json performance = time_call("signal performance", [&] {
    const auto connection = quant::db::Connection::open(db_path);
    return quant::signals::signal_performance_summary(
        connection, "", quant::read_performance_options(Json{{"limit", 500}}));
  });
  std::printf("  signals %lld, evaluated %lld\n", performance["signalCount"].get<long long>(),
              performance["evaluatedCount"].get<long long>());
  return 0;
}
