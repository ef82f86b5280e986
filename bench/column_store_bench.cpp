// The column store of daily bars on a synthetic market, against a floor that reads the same
// columns straight from SQLite.
//   column_store_bench [STOCKS [DAYS [ROUNDS]]]      defaults: 500 stocks x 2500 days, 3 rounds
// Each round runs, one after another:
//   floor  per stock, SELECT date, open, high, low, close, volume ... ORDER BY date into vectors;
//   scan   the build's floor: every column of every row of daily_bars in key order;
//   pscan  the same on every usable processor, by ranges of codes on a connection each;
//   build  the column file from daily_bars (the cold store);
//   open   a fresh mapping of the current file (a new process's first open) and every stock's
//          six columns summed;
//   cached the same through the process's cached mapping.
// Prints wall and processor seconds (all threads) per step.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel.h"
#include "quant/db/connection.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_column_store.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename Body>
void measure(const char* name, Body&& body) {
  const auto start = Clock::now();
  const double cpu = cpu_seconds();
  const double checksum = body();
  std::printf("%-7s wall %.3f s  cpu %.3f s  (sum %.6g)\n", name,
              std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu, checksum);
}

std::vector<std::string> codes_of(const quant::db::Connection& connection) {
  std::vector<std::string> codes;
  quant::db::Statement select = connection.prepare("SELECT DISTINCT code FROM daily_bars ORDER BY code");
  while (select.step()) codes.push_back(select.text(0));
  return codes;
}

double sqlite_floor(const quant::db::Connection& connection, const std::vector<std::string>& codes) {
  double sum = 0;
  quant::db::Statement select = connection.prepare(
      "SELECT date, open, high, low, close, volume FROM daily_bars WHERE code = ?1 AND adjustment = 'qfq' "
      "ORDER BY date");
  std::vector<double> columns[5];
  std::vector<std::string> dates;
  for (const std::string& code : codes) {
    for (auto& column : columns) column.clear();
    dates.clear();
    select.bind(1, code);
    while (select.step()) {
      dates.emplace_back(select.text_view(0));
      for (int i = 0; i < 5; ++i) columns[i].push_back(select.real(i + 1));
    }
    select.reset();
    for (auto& column : columns) {
      for (const double value : column) sum += value;
    }
  }
  return sum;
}

// The build's unavoidable part: every column of every row, in key order.
double scan_floor(const quant::db::Connection& connection) {
  double sum = 0;
  quant::db::Statement scan = connection.prepare(
      "SELECT code, adjustment, date, name, open, high, low, close, volume, amount, change_pct, turnover, "
      "source, imported_at FROM daily_bars ORDER BY code, date, adjustment");
  while (scan.step()) {
    for (const int text : {0, 1, 2, 3, 12, 13}) sum += static_cast<double>(scan.text_view(text).size());
    for (int value = 4; value < 12; ++value) sum += scan.real(value);
  }
  return sum;
}

// The same read spread over every usable processor: one connection per thread, each scanning
// ranges of codes (eight per thread, claimed in turn) in key order.
double parallel_scan_floor(const std::filesystem::path& db_path, const std::vector<std::string>& codes) {
  const std::size_t threads = usable_thread_count();
  const std::size_t ranges = std::min(codes.size(), 8 * threads);
  std::vector<double> sums(ranges, 0.0);
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      const auto connection = quant::db::Connection::open(db_path);
      quant::db::Statement scan = connection.prepare(
          "SELECT code, adjustment, date, name, open, high, low, close, volume, amount, change_pct, "
          "turnover, source, imported_at FROM daily_bars WHERE code >= ?1 AND code < ?2 "
          "ORDER BY code, date, adjustment");
      for (std::size_t range = next++; range < ranges; range = next++) {
        const std::string& from = codes[range * codes.size() / ranges];
        const std::string to = range + 1 < ranges ? codes[(range + 1) * codes.size() / ranges] : "~";
        scan.bind(1, from).bind(2, to);
        while (scan.step()) {
          for (const int text : {0, 1, 2, 3, 12, 13}) sums[range] += static_cast<double>(scan.text_view(text).size());
          for (int value = 4; value < 12; ++value) sums[range] += scan.real(value);
        }
        scan.reset();
      }
    });
  }
  pool.clear();
  double sum = 0;
  for (const double part : sums) sum += part;
  return sum;
}

double column_read(const quant::db::Connection& connection, const std::vector<std::string>& codes) {
  double sum = 0;
  const auto file = quant::warehouse::open_bar_column_store(connection);
  if (!file) return -1;
  for (const std::string& code : codes) {
    const auto stock = file->find(code, "qfq");
    if (!stock) continue;
    for (const auto* column : {&stock->open, &stock->high, &stock->low, &stock->close, &stock->volume}) {
      for (const double value : *column) sum += value;
    }
    for (const std::int32_t day : stock->days) sum += day;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  bench::SyntheticMarketOptions options;
  if (argc > 1) options.stocks = std::atoi(argv[1]);
  if (argc > 2) options.trading_days = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const auto folder = std::filesystem::temp_directory_path() / "quorvane-column-store-bench";
  std::filesystem::remove_all(folder);
  const auto db_path = folder / "quant.sqlite3";
  bench::store_market(db_path, bench::generate_market(options));
  const auto connection = quant::db::Connection::open(db_path);
  const std::vector<std::string> codes = codes_of(connection);
  std::printf("%zu stocks x %d days\n", codes.size(), options.trading_days);
  for (int round = 0; round < rounds; ++round) {
    measure("floor", [&] { return sqlite_floor(connection, codes); });
    measure("scan", [&] { return scan_floor(connection); });
    measure("pscan", [&] { return parallel_scan_floor(db_path, codes); });
    measure("build", [&] {
      quant::warehouse::build_bar_column_file(connection, quant::warehouse::bar_column_file_path(db_path));
      return 0.0;
    });
    quant::warehouse::forget_bar_column_stores();
    measure("open", [&] { return column_read(connection, codes); });
    measure("cached", [&] { return column_read(connection, codes); });
  }
  std::printf("column file %.1f MiB\n",
              static_cast<double>(std::filesystem::file_size(quant::warehouse::bar_column_file_path(db_path))) /
                  (1 << 20));
  std::filesystem::remove_all(folder);
}
