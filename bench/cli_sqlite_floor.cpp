// The SQLite floor of a market backtest: the work no run over the warehouse can avoid. With plain
// sqlite3 calls it lists the stored stocks, reads the six columns the first seed strategy needs
// (date, open, high, low, close, volume) of every stock and forms the running means that strategy
// reads (ma5, ma20 and ma60 of the close, the 20-bar mean of the volume).
//   cli_sqlite_floor DATABASE
// Prints the rows read and a checksum; cli_bench times it as a whole process.
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Columns {
  std::vector<int> dates;  // the date's digits as a number, 20240105
  std::vector<double> open, high, low, close, volume;

  void clear() {
    dates.clear();
    for (auto* column : {&open, &high, &low, &close, &volume}) column->clear();
  }
};

// The mean of each window ending at every row, by one running sum; NaN-free: rows before a full
// window get 0.
double running_mean_sum(const std::vector<double>& values, std::size_t window,
                        std::vector<double>& out) {
  out.assign(values.size(), 0.0);
  double sum = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    sum += values[i];
    if (i >= window) sum -= values[i - window];
    if (i + 1 >= window) out[i] = sum / static_cast<double>(window);
    total += out[i];
  }
  return total;
}

int date_number(const unsigned char* text) {
  int number = 0;
  for (; text != nullptr && *text != 0; ++text) {
    if (*text >= '0' && *text <= '9') number = number * 10 + (*text - '0');
  }
  return number;
}

std::vector<std::string> stored_codes(sqlite3* db) {
  std::vector<std::string> codes;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT DISTINCT code FROM daily_bars WHERE adjustment = 'qfq'", -1,
                     &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    codes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
  }
  sqlite3_finalize(select);
  return codes;
}

void read_stock(sqlite3_stmt* select, const std::string& code, Columns& columns) {
  sqlite3_reset(select);
  sqlite3_bind_text(select, 1, code.c_str(), static_cast<int>(code.size()), SQLITE_STATIC);
  columns.clear();
  while (sqlite3_step(select) == SQLITE_ROW) {
    columns.dates.push_back(date_number(sqlite3_column_text(select, 0)));
    columns.open.push_back(sqlite3_column_double(select, 1));
    columns.high.push_back(sqlite3_column_double(select, 2));
    columns.low.push_back(sqlite3_column_double(select, 3));
    columns.close.push_back(sqlite3_column_double(select, 4));
    columns.volume.push_back(sqlite3_column_double(select, 5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cli_sqlite_floor DATABASE\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  const std::vector<std::string> codes = stored_codes(db);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT date, open, high, low, close, volume FROM daily_bars "
                     "WHERE code = ?1 AND adjustment = 'qfq' ORDER BY date ASC",
                     -1, &select, nullptr);
  Columns columns;
  std::vector<double> mean;
  long long rows = 0;
  double checksum = 0.0;
  for (const std::string& code : codes) {
    read_stock(select, code, columns);
    rows += static_cast<long long>(columns.dates.size());
    for (std::size_t window : {5, 20, 60}) checksum += running_mean_sum(columns.close, window, mean);
    checksum += running_mean_sum(columns.volume, 20, mean) * 1e-9;
    checksum += columns.open.back() + columns.high.back() + columns.low.back() +
                columns.dates.back() * 1e-9;
  }
  sqlite3_finalize(select);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::printf("%zu stocks, %lld rows, checksum %.6g\n", codes.size(), rows, checksum);
  return 0;
}
