// Backtests and research on a synthetic market.
//   backtest_bench [STOCKS [DAYS]]      defaults: 500 stocks x 2500 trading days
// Stores the market once, then times, through the host operations (load, prepare, simulate,
// benchmark, store, answer text):
//   1. a single-stock backtest of the first seed strategy over one stock's full history;
//   2. a market backtest of the first seed strategy over every stored stock;
// and the optimisation with the default grid (12 market trials, 60 stocks) plus its validation,
// once with one trial thread and once with one per core, checking that both documents match.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/quorvane_api.h"
#include "app/app_paths.h"
#include "platform/system_platform.h"
#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/transaction.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/bar_store.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
constexpr int kStockRuns = 20;
constexpr int kMarketRuns = 3;
constexpr const char* kFirstSeedStrategy = "均线放量趋势";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

std::string first_seed_id(const quant::QuantLocalService& service) {
  for (const Json& record : service.list_strategies()) {
    if (record["name"] == kFirstSeedStrategy) return record["id"].get<std::string>();
  }
  std::fprintf(stderr, "seed strategy missing\n");
  std::exit(1);
}

const bench::SyntheticStock& longest_stock(const std::vector<bench::SyntheticStock>& market) {
  return *std::max_element(market.begin(), market.end(), [](const auto& a, const auto& b) {
    return a.bars.size() < b.bars.size();
  });
}

Json call_json(const api::QuorvaneAPI& host, const char* operation, const Json& arguments) {
  const api::Answer answer = host.call(operation, arguments);
  Json document = parse_json(answer.text);
  if (document.value("ok", false) != true) {
    std::fprintf(stderr, "%s failed: %.300s\n", operation, answer.text.c_str());
    std::exit(1);
  }
  return document;
}

void time_stock_backtests(const api::QuorvaneAPI& host, const std::string& strategy_id,
                          const bench::SyntheticStock& stock) {
  std::vector<double> wall;
  Json document;
  for (int run = 0; run < kStockRuns; ++run) {
    const auto start = Clock::now();
    document = call_json(host, "quant_run_stock_backtest", Json::array({strategy_id, stock.code}));
    wall.push_back(seconds_since(start));
  }
  std::sort(wall.begin(), wall.end());
  std::printf("stock backtest   %zu bars: median %.1f ms, best %.1f ms (%d runs, %lld trades)\n",
              stock.bars.size(), wall[wall.size() / 2] * 1e3, wall.front() * 1e3, kStockRuns,
              document["tradeCount"].get<long long>());
}

void time_market_backtests(const api::QuorvaneAPI& host, const std::string& strategy_id) {
  for (int run = 0; run < kMarketRuns; ++run) {
    const auto start = Clock::now();
    const double cpu = cpu_seconds();
    const Json document = call_json(host, "quant_run_market_backtest", Json::array({strategy_id}));
    std::printf("market backtest  %lld stocks: %.2f s wall, %.2f s cpu (%lld trades, %lld dates)\n",
                document["symbolCount"].get<long long>(), seconds_since(start),
                cpu_seconds() - cpu, document["tradeCount"].get<long long>(),
                static_cast<long long>(document["equityCurve"].size()));
  }
}

Json timed_optimisation(const std::filesystem::path& db_path, const std::string& strategy_id,
                        std::size_t threads, double& wall) {
  const quant::QuantLocalService service(db_path.parent_path(), nullptr, nullptr, threads);
  const auto start = Clock::now();
  Json document = service.optimize_strategy_parameters(strategy_id, Json::object());
  wall = seconds_since(start);
  return document;
}

void time_optimisation(const std::filesystem::path& db_path, const std::string& strategy_id) {
  double sequential = 0.0;
  double parallel = 0.0;
  const Json one = timed_optimisation(db_path, strategy_id, 1, sequential);
  const Json many = timed_optimisation(db_path, strategy_id, 0, parallel);
  std::printf("optimisation     %lld trials + validation: 1 thread %.2f s, %u threads %.2f s, "
              "speed-up %.2fx, documents %s\n",
              one["trialCount"].get<long long>(), sequential,
              std::max(1u, std::thread::hardware_concurrency()), parallel, sequential / parallel,
              dump_json(one) == dump_json(many) ? "identical" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  bench::SyntheticMarketOptions options;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);

  const auto data_dir = std::filesystem::temp_directory_path() / "quorvane-backtest-bench";
  std::filesystem::remove_all(data_dir);
  const quant::QuantLocalService service(data_dir / "quant");
  auto start = Clock::now();
  const auto market = bench::generate_market(options);
  bench::store_market(service.db_path(), market);
  std::printf("market: %d stocks, %d days stored in %.1f s\n", options.stocks,
              options.trading_days, seconds_since(start));

  const api::QuorvaneAPI host(
      api::HostContext{app::AppPaths::for_data_dir(data_dir, std::chrono::system_clock::now()),
                       platform::make_system_platform()});
  const std::string strategy_id = first_seed_id(service);
  time_stock_backtests(host, strategy_id, longest_stock(market));
  time_market_backtests(host, strategy_id);
  time_optimisation(service.db_path(), strategy_id);
  std::filesystem::remove_all(data_dir);
  return 0;
}
