// Rule evaluation throughput: prepares about a million synthetic bars (500 stocks) and evaluates
// both seeded rule strategies' entry and exit decision on every bar, then the score of both
// sides (which visits every leaf condition). Checks every prepared mean against rolling_mean.
//   strategy_bench [stocks]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_evaluation.h"
#include "quant/strategy/strategy_seeds.h"
#include "support/synthetic_market.h"

namespace {

using namespace quorvane;
using namespace quorvane::quant::strategy;
// Process CPU time: the machine may be shared, and the work is single-threaded.
struct Clock {
  using time_point = std::clock_t;
  static time_point now() { return std::clock(); }
};

double seconds_since(Clock::time_point start) {
  return static_cast<double>(Clock::now() - start) / CLOCKS_PER_SEC;
}

std::vector<quant::warehouse::StoredBar> stored_rows(const bench::SyntheticStock& stock) {
  std::vector<quant::warehouse::StoredBar> rows;
  rows.reserve(stock.bars.size());
  for (const auto& bar : stock.bars) {
    quant::warehouse::StoredBar row;
    static_cast<quant::warehouse::DailyBar&>(row) = bar;
    row.code = stock.code;
    row.name = stock.name;
    row.source = "bench";
    row.adjustment = "qfq";
    row.imported_at = "2024-01-05T15:04:05";
    rows.push_back(std::move(row));
  }
  return rows;
}

// The seeded rule strategies, read back from a fresh catalogue.
std::vector<StrategyPlan> seeded_plans(std::size_t* leaf_count) {
  const auto folder = std::filesystem::temp_directory_path() / "quorvane-strategy-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto db_path = folder / "quant.sqlite3";
  const auto connection = quant::db::Connection::open(db_path);
  quant::db::init_schema(connection);
  ensure_default_strategies(connection);
  std::vector<StrategyPlan> plans;
  *leaf_count = 0;
  for (const Json& record : list_strategies(connection)) {
    plans.push_back(StrategyPlan::compile(record["dsl"]));
    *leaf_count += plans.back().group(Side::entry).leaves().size() +
                   plans.back().group(Side::exit).leaves().size();
  }
  std::filesystem::remove_all(folder);
  return plans;
}

bool means_match_rolling_mean(const PreparedBars& bars) {
  std::vector<double> closes(bars.column(BarField::close).begin(), bars.column(BarField::close).end());
  for (std::size_t slot = 0; slot < kMeanWindowsBars.size(); ++slot) {
    const auto window = static_cast<std::size_t>(kMeanWindowsBars[slot]);
    const auto field = static_cast<BarField>(static_cast<int>(BarField::ma5) + slot);
    for (std::size_t i = 0; i < bars.size(); ++i) {
      if (bars.value(field, i) != rolling_mean(closes, i, window)) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::SyntheticMarketOptions options;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  const auto market = bench::generate_market(options);
  std::vector<std::vector<quant::warehouse::StoredBar>> inputs;
  std::size_t total_bars = 0;
  for (const auto& stock : market) {
    inputs.push_back(stored_rows(stock));
    total_bars += stock.bars.size();
  }

  auto start = Clock::now();
  std::vector<PreparedBars> prepared;
  for (auto& rows : inputs) prepared.push_back(prepare_bars(std::move(rows)));
  const double prepare_s = seconds_since(start);

  std::size_t leaf_count = 0;
  const std::vector<StrategyPlan> plans = seeded_plans(&leaf_count);

  start = Clock::now();
  std::size_t entries = 0;
  std::size_t exits = 0;
  for (const StrategyPlan& plan : plans) {
    for (const PreparedBars& bars : prepared) {
      PositionContext held{100, 0.0, 0.0};
      for (std::size_t i = 0; i < bars.size(); ++i) {
        const double close = *bars.value(BarField::close, i);
        held.highest_since_entry = std::max(held.highest_since_entry, close);
        entries += strategy_entry(plan, bars, i, PositionContext{}) ? 1 : 0;
        if (exit_decision(plan, bars, i, held).exit) {
          ++exits;
          held.highest_since_entry = close;
        }
      }
    }
  }
  const double decide_s = seconds_since(start);

  start = Clock::now();
  double score_sum = 0.0;
  for (const StrategyPlan& plan : plans) {
    for (const PreparedBars& bars : prepared) {
      for (std::size_t i = 0; i < bars.size(); ++i) {
        score_sum += strategy_score(plan, Side::entry, bars, i, PositionContext{});
        score_sum += strategy_score(plan, Side::exit, bars, i, PositionContext{});
      }
    }
  }
  const double score_s = seconds_since(start);

  bool means_ok = true;
  for (const PreparedBars& bars : prepared) means_ok = means_ok && means_match_rolling_mean(bars);

  const double bars_d = static_cast<double>(total_bars);
  const double leaves_evaluated = bars_d * static_cast<double>(leaf_count);
  std::printf("times are process CPU seconds\n");
  std::printf("stocks %zu, bars %zu, strategies %zu, leaf conditions per bar %zu\n",
              market.size(), total_bars, plans.size(), leaf_count);
  std::printf("prepare:            %.3f s  %.2f M bars/s\n", prepare_s, bars_d / prepare_s / 1e6);
  std::printf("entry + exit:       %.3f s  %.2f M bars/s (both strategies per bar)  "
              "entries %zu exits %zu\n",
              decide_s, bars_d / decide_s / 1e6, entries, exits);
  std::printf("score, both sides:  %.3f s  %.2f M condition evaluations/s  (sum %.1f)\n", score_s,
              leaves_evaluated / score_s / 1e6, score_sum);
  std::printf("prepared means equal rolling_mean: %s\n", means_ok ? "yes" : "NO");
  return means_ok ? 0 : 1;
}
