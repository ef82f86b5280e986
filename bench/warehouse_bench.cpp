// Warehouse import and overview on a synthetic market.
//   warehouse_bench [STOCKS [DAYS]]      defaults: 500 stocks x 2500 trading days
//   warehouse_bench --overview QUANT_DIR  only the overview of an existing warehouse, 5 times
//   warehouse_bench --store QUANT_DIR [STOCKS [DAYS]]  stores a synthetic market there (one unit)
// Imports the market in batches of 200 into empty databases three ways:
//   1. the warehouse import alone (no overview), after the batch JSON has been parsed;
//   2. the warehouse import of the batch texts, read while writing (the operation minus overview);
//   3. the host operation quant_import_many_stock_bars (import and the overview it answers);
// then computes one overview of the full warehouse. Prints seconds and rows/s per step. The CPU
// column counts every thread of the process.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/quorvane_api.h"
#include "app/app_paths.h"
#include "platform/system_platform.h"
#include "common/json.h"
#include "quant/db/paths.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/bar_import.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatchStocks = 200;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of all threads of this process.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

std::filesystem::path fresh_folder(const char* name) {
  const auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

struct Timing {
  double parse = 0.0;
  double import = 0.0;
  double import_cpu = 0.0;
};

quorvane::quant::db::QuantPaths empty_warehouse(const char* folder) {
  using namespace quorvane;
  const auto root = fresh_folder(folder) / "quant";
  const quant::QuantLocalService service(root);  // schema and seeds
  return quant::db::QuantPaths::under(root);
}

// The warehouse import of batches parsed beforehand.
Timing import_parsed(const std::vector<std::string>& batches) {
  const auto paths = empty_warehouse("quorvane-bench-warehouse");
  Timing timing;
  for (const std::string& text : batches) {
    auto start = Clock::now();
    const quorvane::Json batch = quorvane::parse_json(text);
    timing.parse += seconds_since(start);
    start = Clock::now();
    const double cpu = cpu_seconds();
    quorvane::quant::warehouse::import_many_daily_bars(
        quorvane::quant::db::Connection::open(paths.database), paths, batch, "bench", "qfq");
    timing.import += seconds_since(start);
    timing.import_cpu += cpu_seconds() - cpu;
  }
  return timing;
}

// The warehouse import of batch texts, read while writing: the operation without its overview.
Timing import_texts(const std::vector<std::string>& batches) {
  const auto paths = empty_warehouse("quorvane-bench-warehouse-text");
  Timing timing;
  for (const std::string& text : batches) {
    const auto start = Clock::now();
    const double cpu = cpu_seconds();
    quorvane::quant::warehouse::import_many_daily_bars_text(
        quorvane::quant::db::Connection::open(paths.database), paths, text, "bench", "qfq");
    timing.import += seconds_since(start);
    timing.import_cpu += cpu_seconds() - cpu;
  }
  return timing;
}

struct HostTiming {
  double import = 0.0;
  double import_cpu = 0.0;
  double overview = 0.0;
  double overview_cpu = 0.0;
};

HostTiming import_through_host(const std::vector<std::string>& batches) {
  using namespace quorvane;
  const auto data_dir = fresh_folder("quorvane-bench-host");
  const api::QuorvaneAPI host(
      api::HostContext{app::AppPaths::for_data_dir(data_dir, std::chrono::system_clock::now()),
                       platform::make_system_platform()});
  HostTiming timing;
  for (const std::string& text : batches) {
    Json arguments = Json::array({text, "desktop-batch-kline", "qfq"});  // as the page sends them
    const auto start = Clock::now();
    const double cpu = cpu_seconds();
    const api::Answer answer = host.call("quant_import_many_stock_bars", std::move(arguments));
    timing.import += seconds_since(start);
    timing.import_cpu += cpu_seconds() - cpu;
    if (answer.text.find("\"ok\":true") == std::string::npos) {
      std::fprintf(stderr, "import failed: %.300s\n", answer.text.c_str());
      std::exit(1);
    }
  }
  const auto start = Clock::now();
  const double cpu = cpu_seconds();
  const api::Answer overview = host.call("quant_get_overview", Json::array());
  timing.overview = seconds_since(start);
  timing.overview_cpu = cpu_seconds() - cpu;
  std::printf("overview answer: %zu bytes\n", overview.text.size());
  return timing;
}

}  // namespace

int overview_only(const char* root) {
  const quorvane::quant::QuantLocalService service(root);
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    const double cpu = cpu_seconds();
    const std::size_t bytes = quorvane::dump_json(service.overview()).size();
    std::printf("overview %8.3f s wall %7.3f s cpu  %zu bytes\n", seconds_since(start),
                cpu_seconds() - cpu, bytes);
  }
  return 0;
}

int store_only(const char* root, int argc, char** argv) {
  quorvane::bench::SyntheticMarketOptions options;
  if (argc > 3) options.stocks = std::atoi(argv[3]);
  if (argc > 4) options.trading_days = std::atoi(argv[4]);
  const auto start = Clock::now();
  const quorvane::quant::QuantLocalService service(root);  // schema and seeds
  quorvane::bench::store_market(service.db_path(), quorvane::bench::generate_market(options));
  std::printf("stored %d stocks x %d days in %.1f s\n", options.stocks, options.trading_days,
              seconds_since(start));
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--overview") return overview_only(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "--store") return store_only(argv[2], argc, argv);
  quorvane::bench::SyntheticMarketOptions options;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);

  auto start = Clock::now();
  const auto market = quorvane::bench::generate_market(options);
  std::vector<std::string> batches;
  std::size_t rows = 0;
  for (std::size_t first = 0; first < market.size(); first += kBatchStocks) {
    batches.push_back(quorvane::bench::batch_import_json(market, first, first + kBatchStocks));
  }
  for (const auto& stock : market) rows += stock.bars.size();
  std::printf("market: %d stocks, %d days, %zu rows, %zu batches (%.1f s to generate)\n",
              options.stocks, options.trading_days, rows, batches.size(), seconds_since(start));

  const double n = static_cast<double>(rows);
  std::printf("step                     wall s   cpu s   rows/s by wall\n");
  const Timing parsed = import_parsed(batches);
  std::printf("parse batch JSON       %8.2f\n", parsed.parse);
  std::printf("import parsed batches  %8.2f %7.2f %12.0f\n", parsed.import, parsed.import_cpu,
              n / parsed.import);
  const Timing texts = import_texts(batches);
  std::printf("import batch texts     %8.2f %7.2f %12.0f  (read while writing)\n", texts.import,
              texts.import_cpu, n / texts.import);

  const HostTiming host = import_through_host(batches);
  std::printf("host operation         %8.2f %7.2f %12.0f  (import and overview per answer)\n",
              host.import, host.import_cpu, n / host.import);
  std::printf("overview, full        %9.3f %7.3f\n", host.overview, host.overview_cpu);
  return 0;
}
