// Plugin backtests end to end through the quant service and the built worker: the shipped
// volume-price strategy on one stock over 1,000 bars and on 100 stocks x 250 days, each against
// the same run with a script that answers nothing (the host's loop, serialisation and the
// protocol only). The difference is the script's own work. CPU seconds are the bench's own plus
// those of its finished children (the workers), beside the wall time.
//   plugin_backtest_bench
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/system_platform.h"
#include "plugin/python_plugin_worker_session.h"
#include "quant/service/quant_local_service.h"
#include "quant/strategy/plugin_seeds.h"
#include "script/python_script_engine.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr const char* kSilent = "def on_bar(context, data):\n    return []\n";

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Wall and CPU seconds since construction; the workers count once their sessions ended.
class Stopwatch {
 public:
  Stopwatch()
      : wall_(Clock::now()), self_(cpu_seconds(RUSAGE_SELF)),
        children_(cpu_seconds(RUSAGE_CHILDREN)) {}
  double wall() const { return std::chrono::duration<double>(Clock::now() - wall_).count(); }
  double host_cpu() const { return cpu_seconds(RUSAGE_SELF) - self_; }
  double worker_cpu() const { return cpu_seconds(RUSAGE_CHILDREN) - children_; }

 private:
  Clock::time_point wall_;
  double self_;
  double children_;
};

std::string save(const quant::QuantLocalService& service, const std::string& code) {
  Json document = quant::strategy::volume_price_strategy_document();
  document["python"]["code"] = code;
  return service.save_strategy({{"name", "bench"}, {"dsl", document}})["id"].get<std::string>();
}

void report(const char* label, const Json& result, const Stopwatch& watch, long long calls) {
  const double wall = watch.wall();
  std::printf("%-44s wall %7.3f s  cpu host %7.3f s  worker %7.3f s  %7.1f us/call  trades %lld\n",
              label, wall, watch.host_cpu(), watch.worker_cpu(),
              wall / static_cast<double>(calls) * 1e6, result.value("tradeCount", 0LL));
}

}  // namespace

int main() {
  testing::TempDir folder;
  bench::SyntheticMarketOptions one;
  one.stocks = 1;
  one.trading_days = 1000;
  one.late_listing_share = 0.0;
  bench::SyntheticMarketOptions many;
  many.stocks = 100;
  many.trading_days = 250;
  many.late_listing_share = 0.0;
  const auto single = bench::generate_market(one);
  const auto market = bench::generate_market(many);
  bench::store_market(folder / "one" / "quant.sqlite3", single);
  bench::store_market(folder / "many" / "quant.sqlite3", market);

  auto engine = std::make_shared<script::PythonScriptEngine>();
  auto runner = std::make_shared<plugin::WorkerPluginRunner>(
      platform::make_system_platform(), plugin::WorkerCommand{{QUORVANE_PLUGIN_WORKER}, ""});
  const quant::QuantLocalService stock_service(folder / "one", engine, runner);
  const quant::QuantLocalService market_service(folder / "many", engine, runner);
  const Json no_store = {{"persist", false}};
  const long long stock_calls = static_cast<long long>(single.front().bars.size()) - 1;
  const long long market_calls = 249;

  for (const auto& [label, code] : {std::pair{"silent script", std::string(kSilent)},
                                    std::pair{"volume-price strategy",
                                              std::string(quant::strategy::kVolumePriceStrategyCode)}}) {
    const std::string stock_id = save(stock_service, code);
    const Stopwatch stock_watch;
    Json result = stock_service.run_stock_backtest(stock_id, single.front().code, no_store);
    report((std::string("1 stock x 1000 bars, ") + label).c_str(), result, stock_watch,
           stock_calls);
    const std::string market_id = save(market_service, code);
    const Stopwatch market_watch;
    result = market_service.run_market_backtest(market_id, no_store);
    report((std::string("100 stocks x 250 days, ") + label).c_str(), result, market_watch,
           market_calls);
  }
  return 0;
}
