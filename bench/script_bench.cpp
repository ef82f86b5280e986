// Inline-script throughput: single-stock backtests of an inline script that compares a field with
// a mean and calls ctx.gt, over 2,500 synthetic bars, against the floor of the same backtest with
// the equivalent rule-language strategy (the bar loop without the interpreter).
//   script_bench [repeats]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "quant/backtest/stock_simulation.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_evaluation.h"
#include "script/python_script_engine.h"
#include "support/synthetic_market.h"

namespace {

using namespace quorvane;
using namespace quorvane::quant::strategy;

constexpr const char* kScript =
    "def entry(ctx):\n"
    "    return ctx.close > ctx.ma20 and ctx.gt('volume_ratio_20', 1.2)\n"
    "def exit(ctx):\n"
    "    return ctx.lt('close', 'ma20')\n";

// Forwards to the compiled script and counts its calls.
class CountingScript final : public ScriptStrategy {
 public:
  explicit CountingScript(std::shared_ptr<const ScriptStrategy> inner) : inner_(std::move(inner)) {}
  ScriptResult run(Side side, const PreparedBars& bars, std::size_t index,
                   const PositionContext& context) const override {
    calls_.fetch_add(1, std::memory_order_relaxed);
    return inner_->run(side, bars, index, context);
  }
  std::size_t calls() const { return calls_.load(); }

 private:
  std::shared_ptr<const ScriptStrategy> inner_;
  mutable std::atomic<std::size_t> calls_{0};
};

// The engine's scripts wrapped so that their calls are counted.
class CountingEngine final : public quant::strategy::ScriptEngine {
 public:
  std::string validate_strategy_code(const Json& code) const override {
    return engine_.validate_strategy_code(code);
  }
  std::shared_ptr<const ScriptStrategy> compile(const Json& dsl) const override {
    last_ = std::make_shared<CountingScript>(engine_.compile(dsl));
    return last_;
  }
  std::size_t calls() const { return last_ ? last_->calls() : 0; }

 private:
  script::PythonScriptEngine engine_;
  mutable std::shared_ptr<CountingScript> last_;
};

double cpu_seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

PreparedBars one_stock() {
  bench::SyntheticMarketOptions options;
  options.stocks = 1;
  options.trading_days = 2500;
  options.late_listing_share = 0.0;
  options.suspension_chance = 0.0;
  const auto stock = bench::generate_market(options).front();
  std::vector<quant::warehouse::StoredBar> rows;
  for (const auto& bar : stock.bars) {
    quant::warehouse::StoredBar row;
    static_cast<quant::warehouse::DailyBar&>(row) = bar;
    row.code = stock.code;
    rows.push_back(std::move(row));
  }
  return prepare_bars(std::move(rows));
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 40;
  const PreparedBars bars = one_stock();
  const Json risk = Json::object();
  CountingEngine engine;
  const Json script_dsl = {{"schemaVersion", 1}, {"mode", "python"}, {"python", {{"code", kScript}}}};
  const StrategyPlan script_plan = StrategyPlan::compile(script_dsl, &engine);
  const Json rule_dsl = {
      {"schemaVersion", 1},
      {"entry", {{"all", {{{"gt", {"close", "ma20"}}}, {{"gt", {"volume_ratio_20", 1.2}}}}}}},
      {"exit", {{"all", {{{"lt", {"close", "ma20"}}}}}}}};
  const StrategyPlan rule_plan = StrategyPlan::compile(rule_dsl);

  std::size_t trades = 0;
  std::clock_t start = std::clock();
  for (int r = 0; r < repeats; ++r) {
    trades += quant::backtest::simulate_single_stock(script_plan, risk, {}, "600000", bars, 100000.0)
                  .document["trades"]
                  .size();
  }
  const double script_s = cpu_seconds_since(start);

  std::size_t floor_trades = 0;
  start = std::clock();
  for (int r = 0; r < repeats; ++r) {
    floor_trades += quant::backtest::simulate_single_stock(rule_plan, risk, {}, "600000", bars, 100000.0)
                        .document["trades"]
                        .size();
  }
  const double floor_s = cpu_seconds_since(start);

  const auto calls = static_cast<double>(engine.calls());
  std::printf("times are process CPU seconds\n");
  std::printf("bars %zu, backtests %d, script calls %.0f, trades script %zu / rules %zu (%s)\n",
              bars.size(), repeats, calls, trades, floor_trades,
              trades == floor_trades ? "same" : "DIFFERENT");
  std::printf("inline script: %.3f s, %.0f script calls/s, %.1f us per backtest bar\n", script_s,
              calls / script_s, script_s * 1e6 / (repeats * static_cast<double>(bars.size())));
  std::printf("floor (same backtest, rule strategy): %.3f s, %.1f us per backtest bar\n", floor_s,
              floor_s * 1e6 / (repeats * static_cast<double>(bars.size())));
  return trades == floor_trades ? 0 : 1;
}
