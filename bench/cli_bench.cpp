// End-to-end figures of the research workbench through the real `quorvane-cli` process, beside
// the floors: minimal programs doing only the unavoidable work on the same data.
//   cli_bench [STOCKS [DAYS [RUNS]]]     defaults: 500 stocks x 2500 trading days, 5 runs
// 1. Generates the synthetic market (deterministic) and imports it through
//    `quorvane-cli call quant_import_many_stock_bars -` in batches of 200 stocks. This runs in a
//    child of the bench (`cli_bench --import ...`), so that the bench itself stays small: a
//    child's peak memory counts the image it was forked from.
// 2. Times, each as a whole child process (wall, processor seconds of the child, peak memory),
//    floors and subjects alternately:
//    - market backtest of the first seed strategy over every stock: cold (the first run after
//      the import, then runs with the column store deleted just before) and warm (a run right
//      after another);
//    - single-stock backtest of the longest stock;
//    - optimisation of 18 trials on every stock (maxSymbols 500) with QUORVANE_THREADS 1 and 2,
//      checking the two answers are identical;
//    - floors: cli_sqlite_floor (six columns and the running means through plain sqlite3),
//      cli_column_floor read (the needed columns mapped from a file it wrote beforehand, all 14
//      means by fresh sums) and the process start (`quorvane-cli ops`).
// 3. Prints the table: figure, floor, ratio, target. Figures are medians of the runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_paths.h"
#include "child_process.h"
#include "common/json.h"
#include "support/synthetic_market.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using bench::ChildCall;
using bench::ChildRun;
using bench::Samples;

constexpr std::size_t kBatchStocks = 200;
constexpr const char* kFirstSeedStrategy = "均线放量趋势";
constexpr int kOptimisationTrials = 18;
// Bytes per bar of the columns a run of the first seed holds: the day number, five prices and
// the four means it reads (ma5, ma20, ma60, volume_ma20).
constexpr double kColumnBytesPerBar = 4 + 5 * 8 + 4 * 8;

struct Bench {
  fs::path folder;
  fs::path data_dir;
  fs::path database;
  fs::path cli;
  fs::path programs;
  std::string strategy_id;

  ChildCall cli_call(std::vector<std::string> args, const std::string& threads = "") const {
    ChildCall call{cli, std::move(args), {{"QUORVANE_APP_DATA_DIR", data_dir.string()},
                                          {"QUORVANE_QUIET_IMPORT", "1"}}, {}};
    if (!threads.empty()) call.env["QUORVANE_THREADS"] = threads;
    return call;
  }
  ChildCall call(const char* operation, const Json& arguments,
                 const std::string& threads = "") const {
    return cli_call({"call", operation, dump_json(arguments)}, threads);
  }
};

Json answer_of(const ChildRun& run) {
  Json answer = parse_json(run.out);
  if (answer.is_object() && answer.value("ok", true) != true) {
    std::fprintf(stderr, "answer not ok: %.300s\n", run.out.c_str());
    std::exit(1);
  }
  return answer;
}

// Writes the import batches (untimed) and imports them; answers the import's wall and processor
// seconds.
std::pair<double, double> import_market(const Bench& bench, const std::vector<bench::SyntheticStock>& market) {
  double wall = 0.0;
  double cpu = 0.0;
  for (std::size_t first = 0; first < market.size(); first += kBatchStocks) {
    const fs::path batch = bench.folder / ("batch-" + std::to_string(first) + ".json");
    {
      std::ofstream out(batch, std::ios::binary);
      out << dump_json(Json::array({bench::batch_import_json(market, first, first + kBatchStocks)}));
    }
    ChildCall call = bench.cli_call({"call", "quant_import_many_stock_bars", "-"});
    call.input = batch;
    const ChildRun run = bench::run_child_or_exit(call);
    answer_of(run);
    wall += run.wall_seconds;
    cpu += run.cpu_seconds;
    fs::remove(batch);
  }
  return {wall, cpu};
}

std::string first_seed_id(const Bench& bench) {
  const Json strategies = answer_of(bench::run_child_or_exit(
      bench.call("quant_list_strategies", Json::array())));
  for (const Json& record : strategies["strategies"]) {
    if (record.value("name", "") == kFirstSeedStrategy) return record["id"].get<std::string>();
  }
  std::fprintf(stderr, "seed strategy missing\n");
  std::exit(1);
}

const bench::SyntheticStock& longest_stock(const std::vector<bench::SyntheticStock>& market) {
  const bench::SyntheticStock* longest = &market.front();
  for (const auto& stock : market) {
    if (stock.bars.size() > longest->bars.size()) longest = &stock;
  }
  return *longest;
}

// The --import child: generates and imports the market, then prints the number of bars and the
// code of the longest stock on one line, and the import's figures on the next.
int generate_and_import(Bench& bench, const bench::SyntheticMarketOptions& options) {
  const auto market = bench::generate_market(options);
  std::size_t rows = 0;
  for (const auto& stock : market) rows += stock.bars.size();
  std::printf("%zu %s\n", rows, longest_stock(market).code.c_str());
  const auto [wall, cpu] = import_market(bench, market);
  std::printf("import through the CLI: %.2f s wall, %.2f s cpu\n", wall, cpu);
  return 0;
}

// What the bench keeps of the market it had imported.
struct Imported {
  double rows = 0.0;
  std::string longest_code;
};

Imported import_in_child(const Bench& bench, const bench::SyntheticMarketOptions& options) {
  const ChildRun run = bench::run_child_or_exit(
      {bench.programs / "cli_bench",
       {"--import", bench.folder.string(), std::to_string(options.stocks),
        std::to_string(options.trading_days)},
       {},
       {}});
  Imported imported;
  char code[16] = {};
  if (std::sscanf(run.out.c_str(), "%lf %15s", &imported.rows, code) != 2) {
    std::fprintf(stderr, "import child answered: %.300s\n", run.out.c_str());
    std::exit(1);
  }
  imported.longest_code = code;
  std::printf("market: %d stocks, %d days, %.0f bars; %s", options.stocks, options.trading_days,
              imported.rows, run.out.substr(run.out.find('\n') + 1).c_str());
  return imported;
}

struct Figures {
  Samples sqlite_floor, column_floor, start, cold, warm, after_import, stock, one_thread, two_threads;
  bool identical = true;
  double rows = 0.0;
};

void time_market(const Bench& bench, int runs, Figures& f) {
  const ChildCall sqlite_floor{bench.programs / "cli_sqlite_floor", {bench.database.string()}, {}, {}};
  const fs::path columns = bench.folder / "columns.bin";
  bench::run_child_or_exit({bench.programs / "cli_column_floor",
                            {"write", bench.database.string(), columns.string()}, {}, {}});
  const ChildCall column_floor{bench.programs / "cli_column_floor", {"read", columns.string()}, {}, {}};
  const ChildCall start = bench.cli_call({"ops"});
  const ChildCall market = bench.call("quant_run_market_backtest", Json::array({bench.strategy_id}));

  f.sqlite_floor.add(bench::run_child_or_exit(sqlite_floor));
  f.cold.add(bench::run_child_or_exit(market));
  for (int run = 0; run < runs; ++run) {
    f.column_floor.add(bench::run_child_or_exit(column_floor));
    f.start.add(bench::run_child_or_exit(start));
    f.warm.add(bench::run_child_or_exit(market));
    f.sqlite_floor.add(bench::run_child_or_exit(sqlite_floor));
    if (run + 1 < runs) {
      fs::remove(fs::path(bench.database).replace_extension(".columns"));  // the next run builds it
      f.cold.add(bench::run_child_or_exit(market));
    }
  }
  fs::remove(columns);
}

// The market backtest right after one stock was imported again with other bars: the store is
// extended, not built again.
void time_after_one_stock_import(const Bench& bench, const bench::SyntheticMarketOptions& market,
                                 int runs, Figures& f) {
  const ChildCall backtest = bench.call("quant_run_market_backtest", Json::array({bench.strategy_id}));
  for (int run = 0; run < runs; ++run) {
    bench::SyntheticMarketOptions one = market;
    one.stocks = 1;
    one.seed = market.seed + 1 + static_cast<std::uint64_t>(run);
    import_market(bench, bench::generate_market(one));
    f.after_import.add(bench::run_child_or_exit(backtest));
  }
}

void time_stock(const Bench& bench, const std::string& code, int runs, Figures& f) {
  const ChildCall stock =
      bench.call("quant_run_stock_backtest", Json::array({bench.strategy_id, code}));
  const ChildCall start = bench.cli_call({"ops"});
  bench::run_child_or_exit(stock);  // the first run after the market runs is not warm
  for (int run = 0; run < 2 * runs; ++run) {
    f.stock.add(bench::run_child_or_exit(stock));
    f.start.add(bench::run_child_or_exit(start));
  }
}

void time_optimisation(const Bench& bench, int runs, Figures& f) {
  const Json arguments = Json::array(
      {bench.strategy_id, Json{{"maxTrials", kOptimisationTrials}, {"maxSymbols", 500}}});
  std::string first_answer;
  for (int run = 0; run < std::max(1, runs / 2); ++run) {
    for (const char* threads : {"1", "2"}) {
      const ChildRun result =
          bench::run_child_or_exit(bench.call("quant_optimize_strategy", arguments, threads));
      if (answer_of(result).value("trialCount", 0) != kOptimisationTrials) {
        std::fprintf(stderr, "optimisation ran fewer trials: %.300s\n", result.out.c_str());
      }
      (threads[0] == '1' ? f.one_thread : f.two_threads).add(result);
      if (first_answer.empty()) first_answer = result.out;
      f.identical = f.identical && result.out == first_answer;
    }
  }
}

void row(const char* figure, const Samples& subject, double floor, const char* floor_name,
         double ratio, const char* target, bool met) {
  std::printf("%-30s %8.4f s %8.4f s | %-22s %8.4f s | %6.2f | %-34s %s\n", figure,
              subject.wall_median(), subject.cpu_median(), floor_name, floor, ratio, target,
              met ? "met" : "NOT MET");
}

void print_table(const Figures& f) {
  const double sqlite_floor = f.sqlite_floor.wall_median();
  const double column_floor = f.column_floor.wall_median();
  const double start = f.start.wall_median();
  const double warm = f.warm.wall_median();
  const double cold = f.cold.wall_median();
  const double stock = f.stock.wall_median();
  std::printf("\n%-30s %10s %10s | %-22s %10s | %6s | %-34s\n", "figure", "wall", "cpu", "floor",
              "wall", "ratio", "target");
  row("market backtest, cold", f.cold, sqlite_floor, "SQLite floor", cold / sqlite_floor,
      "<= 1.2 x SQLite floor", cold <= 1.2 * sqlite_floor);
  std::printf("%-30s %8.4f s %8.4f s (one stock imported again just before: the store is extended)\n",
              "market backtest, after import", f.after_import.wall_median(), f.after_import.cpu_median());
  row("market backtest, warm", f.warm, column_floor + start, "column floor + start",
      warm / (column_floor + start), "<= 0.35 s and <= 2 x col. floor + start",
      warm <= 0.35 && warm <= 2 * column_floor + start);
  row("single-stock backtest, warm", f.stock, start, "process start", stock / start,
      "<= process start + 2 ms", stock <= start + 0.002);
  const double one = f.one_thread.wall_median();
  const double two = f.two_threads.wall_median();
  row("optimisation 18 trials, 1 thr", f.one_thread, two, "same on 2 threads", one / two,
      ">= 1.8 x faster on 2 threads", one / two >= 1.8);
  std::printf("%-30s %8.4f s %8.4f s (processor seconds of both threads)\n",
              "optimisation 18 trials, 2 thr", two, f.two_threads.cpu_median());
  std::printf("%-30s %s\n", "optimisation documents", f.identical ? "identical" : "DIFFERENT");
  std::printf("\nfloors: SQLite %.4f s (cpu %.4f), column file %.4f s (cpu %.4f), "
              "process start %.4f s (cpu %.4f, peak %.1f MiB)\n",
              sqlite_floor, f.sqlite_floor.cpu_median(), column_floor,
              f.column_floor.cpu_median(), start, f.start.cpu_median(), f.start.peak_mib);
  const double columns_mib = f.rows * kColumnBytesPerBar / (1024.0 * 1024.0);
  const double allowed = f.start.peak_mib + 1.3 * columns_mib;
  std::printf("peak memory of the market backtest: %.1f MiB; columns %.1f MiB (%.0f bars x %.0f "
              "bytes) over a process start of %.1f MiB: target <= %.1f MiB, %s\n",
              f.warm.peak_mib, columns_mib, f.rows, kColumnBytesPerBar, f.start.peak_mib, allowed,
              f.warm.peak_mib <= allowed ? "met" : "NOT MET");
}

// Folders of a bench under FOLDER.
Bench bench_in(const fs::path& folder) {
  Bench bench;
  bench.folder = folder;
  bench.data_dir = folder / "data";
  bench.database = app::AppPaths::for_data_dir(bench.data_dir, std::chrono::system_clock::now())
                       .quant_root / "quant.sqlite3";
  bench.programs = bench::own_program_dir();
  bench.cli = bench.programs / "quorvane-cli";
  return bench;
}

}  // namespace

int main(int argc, char** argv) {
  const bool import_child = argc == 5 && std::string_view(argv[1]) == "--import";
  const int first_number = import_child ? 3 : 1;
  bench::SyntheticMarketOptions options;
  if (argc > first_number) options.stocks = std::atoi(argv[first_number]);
  if (argc > first_number + 1) options.trading_days = std::atoi(argv[first_number + 1]);
  if (import_child) {
    Bench bench = bench_in(argv[2]);
    return generate_and_import(bench, options);
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  const Bench base = bench_in(fs::temp_directory_path() / "quorvane-cli-bench");
  fs::remove_all(base.folder);
  fs::create_directories(base.folder);
  Bench bench = base;
  const Imported imported = import_in_child(bench, options);
  Figures figures;
  figures.rows = imported.rows;
  bench.strategy_id = first_seed_id(bench);

  time_market(bench, runs, figures);
  time_after_one_stock_import(bench, options, runs, figures);
  time_stock(bench, imported.longest_code, runs, figures);
  time_optimisation(bench, runs, figures);
  print_table(figures);
  fs::remove_all(bench.folder);
  return 0;
}
