// Plugin backtests end to end through the quant service and the built worker: the shipped
// volume-price strategy on one stock over 1,000 bars and on 100 stocks x 250 days, each against
// the same run with a script that answers nothing (the host's loop, serialisation and the
// protocol only). The difference is the script's own work. CPU seconds are the bench's own plus
// those of its finished children (the workers), beside the wall time. The market runs stand beside
// two references of the same stocks: the rule backtest (the silent script's floor) and the
// pure-Python reference, the same script over the same prepared bars in one process of the
// system's interpreter (plugin_reference_backtest.py).
//   plugin_backtest_bench
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

#include "platform/system_platform.h"
#include "plugin/python_plugin_worker_session.h"
#include "quant/service/quant_local_service.h"
#include "quant/strategy/plugin_seeds.h"
#include "quant/strategy/prepared_bars.h"
#include "plugin/worker_json.h"
#include "script/python_script_engine.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr const char* kReferenceInterpreter = "/usr/bin/python3.11";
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

double rule_market_backtest(const quant::QuantLocalService& service, const Json& options) {
  const Json rule = {
      {"schemaVersion", 1},
      {"entry", {{"all", {{{"gt", {"close", "ma20"}}}, {{"gt", {"volume_ratio_20", 1.2}}}}}}},
      {"exit", {{"all", {{{"lt", {"close", "ma20"}}}}}}}};
  const std::string id =
      service.save_strategy({{"name", "rule"}, {"dsl", rule}})["id"].get<std::string>();
  const Stopwatch watch;
  const Json result = service.run_market_backtest(id, options);
  report("100 stocks x 250 days, rule strategy", result, watch, 249);
  return watch.wall();
}

// The prepared bars of every stock as one object from code to bar array, as the worker gets them.
void write_universe(const std::filesystem::path& path,
                    const std::vector<bench::SyntheticStock>& market) {
  std::ofstream out(path, std::ios::binary);
  out << '{';
  for (std::size_t s = 0; s < market.size(); ++s) {
    std::vector<quant::warehouse::StoredBar> rows;
    for (const auto& bar : market[s].bars) {
      quant::warehouse::StoredBar row;
      static_cast<quant::warehouse::DailyBar&>(row) = bar;
      row.code = market[s].code;
      row.name = market[s].name;
      rows.push_back(std::move(row));
    }
    const quant::strategy::PreparedBars prepared = quant::strategy::prepare_bars(rows);
    out << (s > 0 ? "," : "") << plugin::worker_json(Json(market[s].code)) << ":[";
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      out << (i > 0 ? "," : "") << plugin::worker_json(prepared.bar_json(i));
    }
    out << ']';
  }
  out << '}';
}

double reference_market_backtest(const std::filesystem::path& folder,
                                 const std::vector<bench::SyntheticStock>& market) {
  write_universe(folder / "universe.json", market);
  std::ofstream(folder / "strategy.py", std::ios::binary)
      << quant::strategy::kVolumePriceStrategyCode;
  const bench::ChildRun run = bench::run_child_or_exit(
      {kReferenceInterpreter,
       {QUORVANE_PLUGIN_REFERENCE,
        (folder / "universe.json").string(), (folder / "strategy.py").string()},
       {},
       {}});
  std::printf("%-44s wall %7.3f s  cpu %7.3f s  (calls, signals: %.*s)\n",
              "100 stocks x 250 days, pure-Python reference", run.wall_seconds, run.cpu_seconds,
              static_cast<int>(run.out.size() > 0 ? run.out.size() - 1 : 0), run.out.c_str());
  return run.wall_seconds;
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

  double market_wall[2] = {0.0, 0.0};
  int slot = 0;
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
    market_wall[slot++] = market_watch.wall();
  }
  const double rule_wall = rule_market_backtest(market_service, no_store);
  const double reference_wall = reference_market_backtest(folder.path(), market);
  std::printf("silent script / rule backtest: %.1fx; reference / volume-price strategy: %.2fx\n",
              market_wall[0] / rule_wall, reference_wall / market_wall[1]);
  return 0;
}
