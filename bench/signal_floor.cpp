// The floors of a signal scan: only the work no scan can avoid. Opens the database signal_bench
// left behind, lists the stored stocks and reads every stock's bars once (the columns a signal
// uses), touching each value:
//   1. from daily_bars in SQLite (a cold scan's floor);
//   2. from the column store, as a warm scan reads them (the store is built before timing).
//   signal_floor [DATABASE]     default: the signal_bench database in the temporary folder
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/backtest/market_backtest.h"
#include "quant/db/connection.h"
#include "quant/db/statement.h"
#include "quant/warehouse/bar_column_store.h"
#include "quant/warehouse/stock_list.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

struct FloorBar {
  std::string date;
  double open, high, low, close, volume, amount;
};

// Reads every stock's bars once; answers the number of rows read.
long long read_market(const std::filesystem::path& db_path, double& checksum) {
  const auto connection = quant::db::Connection::open(db_path);
  connection.exec("BEGIN");
  std::vector<std::string> codes;
  {
    auto select = connection.prepare(
        "SELECT code FROM daily_bars GROUP BY code ORDER BY MAX(imported_at) DESC, code ASC");
    while (select.step()) codes.push_back(select.text(0));
  }
  auto bars = connection.prepare(
      "SELECT date, open, high, low, close, volume, amount FROM daily_bars "
      "WHERE code = ?1 AND adjustment = 'qfq' ORDER BY date ASC");
  std::vector<FloorBar> rows;
  long long count = 0;
  for (const std::string& code : codes) {
    bars.reset();
    bars.bind(1, code);
    rows.clear();
    while (bars.step()) {
      rows.push_back({bars.text(0), bars.real(1), bars.real(2), bars.real(3), bars.real(4),
                      bars.real(5), bars.real(6)});
    }
    for (const FloorBar& row : rows) checksum += row.close + row.volume * 1e-12;
    count += static_cast<long long>(rows.size());
  }
  connection.exec("COMMIT");
  return count;
}

// Reads every listed stock's columns from the column store once; answers the rows read.
long long read_market_columns(const std::filesystem::path& db_path, double& checksum) {
  const auto connection = quant::db::Connection::open(db_path);
  connection.exec("BEGIN");
  const std::vector<std::string> codes = quant::backtest::market_universe(
      connection, quant::warehouse::RequestedCodes{},
      static_cast<std::size_t>(quant::warehouse::kMaxListedStocks));
  quant::warehouse::StockBarReader reader(connection);
  long long count = 0;
  for (const std::string& code : codes) {
    const quant::warehouse::BarColumns bars = reader.read(code);
    const auto closes = bars.close();
    const auto volumes = bars.volume();
    for (std::size_t i = 0; i < bars.size(); ++i) checksum += closes[i] + volumes[i] * 1e-12;
    count += static_cast<long long>(bars.size());
  }
  connection.exec("COMMIT");
  return count;
}

template <typename Read>
void time_floor(const char* label, const std::filesystem::path& db_path, Read read) {
  std::vector<double> wall;
  double checksum = 0.0;
  long long rows = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    rows = read(db_path, checksum);
    wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(wall.begin(), wall.end());
  std::printf("%s: read %lld bars, median %.4f s, best %.4f s (checksum %.1f)\n", label, rows,
              wall[wall.size() / 2], wall.front(), checksum);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path db_path =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "quorvane-signal-bench" / "quant.sqlite3";
  if (!std::filesystem::exists(db_path)) {
    std::fprintf(stderr, "no database at %s: run signal_bench first\n", db_path.c_str());
    return 1;
  }
  time_floor("sqlite floor", db_path, read_market);
  double warm_up = 0.0;
  read_market_columns(db_path, warm_up);  // builds the column store when it is missing
  time_floor("column floor", db_path, read_market_columns);
  return 0;
}
