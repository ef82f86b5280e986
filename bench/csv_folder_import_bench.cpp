// Folder import of daily-bar files against the same rows given as batches to the host operation.
//   csv_folder_import_bench [FILES [ROWS [ROUNDS]]]   defaults: 500 files x 2500 rows, 2 rounds
// Writes one Chinese-header file (byte-order mark, volume in lots) per stock of a synthetic market
// without late listings or suspensions, then into empty data folders:
//   1. the floor: the same rows as batch texts of 200 stocks (the operation's limit) through the
//      host operation quant_import_many_stock_bars, texts built beforehand;
//   2. `quorvane-cli import-csv FOLDER` as a whole process: reading, decoding and mapping every
//      file, the batches and their answers, the summary.
// The two run alternately, ROUNDS times. Prints wall and processor seconds (all threads; the child
// process for the folder), rows/s by each, and the ratios of the speeds of the best rounds. On a
// shared machine the processor figures are the steadier.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/quorvane_api.h"
#include "app/app_paths.h"
#include "common/json.h"
#include "platform/system_platform.h"
#include "quant/db/connection.h"
#include "support/synthetic_bar_files.h"
#include "support/synthetic_market.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatchStocks = 200;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
};

double own_cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

fs::path fresh_folder(const char* name) {
  const auto folder = fs::temp_directory_path() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

long long stored_rows(const fs::path& data_dir) {
  const auto connection =
      quorvane::quant::db::Connection::open(data_dir / "quant" / "quant.sqlite3");
  auto statement = connection.prepare("SELECT COUNT(*) FROM daily_bars");
  return statement.step() ? statement.integer(0) : -1;
}

Timing import_batches(const std::vector<std::string>& batches, const fs::path& data_dir) {
  using namespace quorvane;
  const api::QuorvaneAPI host(
      api::HostContext{app::AppPaths::for_data_dir(data_dir, std::chrono::system_clock::now()),
                       platform::make_system_platform()});
  Timing timing;
  for (const std::string& text : batches) {
    Json arguments = Json::array({text, "csv", "qfq"});
    const auto start = Clock::now();
    const double cpu = own_cpu_seconds();
    const api::Answer answer = host.call("quant_import_many_stock_bars", std::move(arguments));
    timing.wall += seconds_since(start);
    timing.cpu += own_cpu_seconds() - cpu;
    if (answer.text.find("\"ok\":true") == std::string::npos) {
      std::fprintf(stderr, "import failed: %.300s\n", answer.text.c_str());
      std::exit(1);
    }
  }
  return timing;
}

Timing import_folder(const fs::path& cli, const fs::path& folder, const fs::path& data_dir) {
  const std::string command = "QUORVANE_APP_DATA_DIR='" + data_dir.string() + "' '" +
                              cli.string() + "' import-csv '" + folder.string() +
                              "' > /dev/null 2> '" + (data_dir / "progress.txt").string() + "'";
  const auto start = Clock::now();
  const double cpu = children_cpu_seconds();
  const int status = std::system(command.c_str());
  const Timing timing{seconds_since(start), children_cpu_seconds() - cpu};
  if (status != 0) {
    std::fprintf(stderr, "import-csv failed with status %d\n", status);
    std::exit(1);
  }
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane::bench::SyntheticMarketOptions options;
  options.late_listing_share = 0.0;
  options.suspension_chance = 0.0;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);
  const fs::path cli = fs::absolute(argv[0]).parent_path() / "quorvane-cli";

  const auto market = quorvane::bench::generate_market(options);
  const fs::path files = fresh_folder("quorvane-bench-csv-files");
  std::vector<std::string> batches;
  std::size_t rows = 0;
  for (const auto& stock : market) {
    quorvane::bench::write_bar_file(files, stock);
    rows += stock.bars.size();
  }
  for (std::size_t first = 0; first < market.size(); first += kBatchStocks) {
    batches.push_back(quorvane::bench::batch_import_json(market, first, first + kBatchStocks));
  }
  std::printf("%d files x %d rows = %zu rows\n", options.stocks, options.trading_days, rows);

  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const double n = static_cast<double>(rows);
  Timing best_floor{1e9, 1e9}, best_folder{1e9, 1e9};
  std::printf("round  step                     wall s    cpu s  rows/s wall  rows/s cpu  stored rows\n");
  for (int round = 1; round <= rounds; ++round) {
    // A folder per round: the process keeps one quant service per data folder.
    const std::string floor_name = "quorvane-bench-csv-floor-" + std::to_string(round);
    const fs::path floor_dir = fresh_folder(floor_name.c_str());
    ::sync();  // each step starts with the writes of the step before on disk, not still flushing
    const Timing floor = import_batches(batches, floor_dir);
    std::printf("%5d  batches through the host %7.2f %8.2f %11.0f %11.0f %12lld\n", round,
                floor.wall, floor.cpu, n / floor.wall, n / floor.cpu, stored_rows(floor_dir));
    const std::string folder_name = "quorvane-bench-csv-folder-" + std::to_string(round);
    const fs::path folder_dir = fresh_folder(folder_name.c_str());
    ::sync();
    const Timing folder = import_folder(cli, files, folder_dir);
    std::printf("%5d  import-csv FOLDER        %7.2f %8.2f %11.0f %11.0f %12lld\n", round,
                folder.wall, folder.cpu, n / folder.wall, n / folder.cpu, stored_rows(folder_dir));
    best_floor = {std::min(best_floor.wall, floor.wall), std::min(best_floor.cpu, floor.cpu)};
    best_folder = {std::min(best_folder.wall, folder.wall), std::min(best_folder.cpu, folder.cpu)};
  }
  std::printf("folder speed / batch speed (best rounds): %.0f %% by wall, %.0f %% by cpu\n",
              100.0 * best_floor.wall / best_folder.wall, 100.0 * best_floor.cpu / best_folder.cpu);
  return 0;
}
