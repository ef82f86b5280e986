// Batch import through the command line, end to end, against a SQLite floor.
//   cli_batch_import_bench [STOCKS [DAYS [ROUNDS]]]   defaults: 500 stocks x 2500 days, 2 rounds
// The synthetic market (late listings and suspensions: about 2,340 rows a stock) goes in batches
// of 200 stocks, each one `quorvane-cli call quant_import_many_stock_bars -` reading its
// arguments (the batch as JSON text, as a page sends it) from a file on standard input, into an
// empty data folder. The floor is a minimal program: the same rows, already in memory, inserted
// into a daily_bars table of the same definition in one transaction, the date index built after.
// Floor and subject run alternately; wall and processor seconds (the child processes' for the
// subject) per round, and the ratio of the best rounds.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "support/synthetic_market.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatchStocks = 200;

struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpu_of(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

fs::path fresh_folder(const std::string& name) {
  const auto folder = fs::temp_directory_path() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The minimal insert: one prepared statement, one transaction, the index after the rows.
Timing floor_import(const std::vector<quorvane::bench::SyntheticStock>& market) {
  using namespace quorvane::quant;
  const fs::path folder = fresh_folder("quorvane-bench-import-floor");
  const auto start = Clock::now();
  const double cpu = cpu_of(RUSAGE_SELF);
  {
    const db::Connection connection = db::Connection::open_plain(folder / "floor.sqlite3");
    connection.exec("PRAGMA page_size = 16384; PRAGMA journal_mode = WAL");
    connection.exec(
        "CREATE TABLE daily_bars (code TEXT NOT NULL, date TEXT NOT NULL, name TEXT NOT NULL, "
        "open REAL NOT NULL, high REAL NOT NULL, low REAL NOT NULL, close REAL NOT NULL, "
        "volume REAL NOT NULL, amount REAL NOT NULL, change_pct REAL NOT NULL, "
        "turnover REAL NOT NULL, source TEXT NOT NULL, adjustment TEXT NOT NULL, "
        "imported_at TEXT NOT NULL, PRIMARY KEY (code, date, adjustment))");
    connection.set_page_cache_kib(256 * 1024);
    connection.exec("BEGIN");
    db::Statement insert = connection.prepare(
        "INSERT OR REPLACE INTO daily_bars VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'csv', 'qfq', '2026-01-01T00:00:00')");
    for (const auto& stock : market) {
      insert.bind_static(1, stock.code).bind_static(3, stock.name);
      for (const auto& bar : stock.bars) {
        insert.bind_static(2, bar.date);
        insert.bind(4, bar.open).bind(5, bar.high).bind(6, bar.low).bind(7, bar.close);
        insert.bind(8, bar.volume).bind(9, bar.amount).bind(10, bar.change_pct);
        insert.bind(11, bar.turnover);
        insert.run();
        insert.reset();
      }
    }
    connection.exec(db::kCreateDailyBarDateIndex);
    connection.exec("COMMIT");
  }
  return {seconds_since(start), cpu_of(RUSAGE_SELF) - cpu};
}

Timing cli_import(const fs::path& cli, const std::vector<fs::path>& argument_files,
                  const std::string& round) {
  const fs::path data_dir = fresh_folder("quorvane-bench-cli-import-" + round);
  Timing timing;
  for (const fs::path& arguments : argument_files) {
    const std::string command = "QUORVANE_APP_DATA_DIR='" + data_dir.string() + "' '" +
                                cli.string() + "' call quant_import_many_stock_bars - < '" +
                                arguments.string() + "' > '" + (data_dir / "answer.json").string() +
                                "'";
    const auto start = Clock::now();
    const double cpu = cpu_of(RUSAGE_CHILDREN);
    const int status = std::system(command.c_str());
    timing.wall += seconds_since(start);
    timing.cpu += cpu_of(RUSAGE_CHILDREN) - cpu;
    std::ifstream answer(data_dir / "answer.json");
    std::string head(64, '\0');
    answer.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (status != 0 || head.find("\"ok\":true") == std::string::npos) {
      std::fprintf(stderr, "import failed with status %d: %s\n", status, head.c_str());
      std::exit(1);
    }
  }
  std::printf("  (warehouse left in %s)\n", data_dir.c_str());
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane::bench::SyntheticMarketOptions options;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const fs::path cli = fs::absolute(argv[0]).parent_path() / "quorvane-cli";

  const auto market = quorvane::bench::generate_market(options);
  const fs::path inputs = fresh_folder("quorvane-bench-cli-import-inputs");
  std::vector<fs::path> argument_files;
  std::size_t rows = 0, bytes = 0;
  for (const auto& stock : market) rows += stock.bars.size();
  for (std::size_t first = 0; first < market.size(); first += kBatchStocks) {
    const std::string text = quorvane::dump_json(quorvane::Json::array(
        {quorvane::bench::batch_import_json(market, first, first + kBatchStocks), "csv", "qfq"}));
    argument_files.push_back(inputs / ("batch-" + std::to_string(first) + ".json"));
    std::ofstream(argument_files.back(), std::ios::binary) << text;
    bytes += text.size();
  }
  std::printf("%d stocks x %d days: %zu rows, %zu batches, %.1f MB of arguments\n",
              options.stocks, options.trading_days, rows, argument_files.size(), bytes / 1e6);

  Timing best_floor{1e9, 1e9}, best_cli{1e9, 1e9};
  std::printf("round  step          wall s   cpu s\n");
  for (int round = 0; round < rounds; ++round) {
    ::sync();  // each step starts with the writes of the step before on disk, not still flushing
    const Timing floor = floor_import(market);
    std::printf("%5d  sqlite floor %8.2f %7.2f\n", round + 1, floor.wall, floor.cpu);
    ::sync();
    const Timing subject = cli_import(cli, argument_files, std::to_string(round));
    std::printf("%5d  cli batches  %8.2f %7.2f\n", round + 1, subject.wall, subject.cpu);
    best_floor = {std::min(best_floor.wall, floor.wall), std::min(best_floor.cpu, floor.cpu)};
    best_cli = {std::min(best_cli.wall, subject.wall), std::min(best_cli.cpu, subject.cpu)};
  }
  std::printf("best: floor %.2f s wall %.2f s cpu; cli %.2f s wall %.2f s cpu; "
              "cli / floor %.2fx wall, %.2fx cpu\n",
              best_floor.wall, best_floor.cpu, best_cli.wall, best_cli.cpu,
              best_cli.wall / best_floor.wall, best_cli.cpu / best_floor.cpu);
  return 0;
}
