// The floor of a signal scan: only the work no scan can avoid. Opens the database signal_bench
// left behind, lists the stored stocks and reads every stock's bars once (the columns a signal
// uses), touching each value.
//   signal_floor [DATABASE]     default: the signal_bench database in the temporary folder
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quant/db/connection.h"
#include "quant/db/statement.h"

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

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path db_path =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "quorvane-signal-bench" / "quant.sqlite3";
  if (!std::filesystem::exists(db_path)) {
    std::fprintf(stderr, "no database at %s: run signal_bench first\n", db_path.c_str());
    return 1;
  }
  std::vector<double> wall;
  double checksum = 0.0;
  long long rows = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    rows = read_market(db_path, checksum);
    wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(wall.begin(), wall.end());
  std::printf("floor: read %lld bars, median %.3f s, best %.3f s (checksum %.1f)\n", rows,
              wall[wall.size() / 2], wall.front(), checksum);
  return 0;
}
