// The column-file floor of a market backtest: reading the needed columns of every stock from a
// memory-mapped file and forming all fourteen means (seven windows of the close and of the
// volume), each summed afresh over its window as the prepared bars do.
//   cli_column_floor write DATABASE FILE   writes FILE from the warehouse rows (not the floor)
//   cli_column_floor read FILE             the floor: map, read, form the means
// Prints the rows read and a checksum; cli_bench times `read` as a whole process.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t kMagic = 0x31464C4F43464C52ULL;
constexpr std::array<std::size_t, 7> kWindows = {5, 10, 20, 30, 60, 120, 250};
constexpr std::size_t kPriceColumns = 5;  // open, high, low, close, volume

// File: magic, stocks, rows, then stocks + 1 row offsets, then the day numbers (int32, padded to
// 8 bytes) and the five price columns (double), each rows long, all stocks back to back.
struct Layout {
  std::uint64_t stocks = 0;
  std::uint64_t rows = 0;
  std::size_t offsets_at() const { return 3 * sizeof(std::uint64_t); }
  std::size_t dates_at() const { return offsets_at() + (stocks + 1) * sizeof(std::uint64_t); }
  std::size_t column_at(std::size_t column) const {
    const std::size_t dates_bytes = (rows * sizeof(std::int32_t) + 7) / 8 * 8;
    return dates_at() + dates_bytes + column * rows * sizeof(double);
  }
  std::size_t size() const { return column_at(kPriceColumns); }
};

int day_number(const unsigned char* text) {
  int y = 0, m = 0, d = 0;
  if (text == nullptr || std::sscanf(reinterpret_cast<const char*>(text), "%d-%d-%d", &y, &m, &d) != 3) {
    return 0;
  }
  // Days since 1970-01-01 (civil calendar).
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int write_file(const char* database, const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT code, date, open, high, low, close, volume FROM daily_bars "
                     "WHERE adjustment = 'qfq' ORDER BY code, date",
                     -1, &select, nullptr);
  std::vector<std::uint64_t> offsets;
  std::vector<std::int32_t> dates;
  std::array<std::vector<double>, kPriceColumns> columns;
  std::string code;
  while (sqlite3_step(select) == SQLITE_ROW) {
    const std::string_view row_code(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    if (offsets.empty() || row_code != code) {
      code = row_code;
      offsets.push_back(dates.size());
    }
    dates.push_back(day_number(sqlite3_column_text(select, 1)));
    for (std::size_t c = 0; c < kPriceColumns; ++c) {
      columns[c].push_back(sqlite3_column_double(select, static_cast<int>(c) + 2));
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  offsets.push_back(dates.size());
  Layout layout{offsets.size() - 1, dates.size()};
  std::vector<char> bytes(layout.size(), 0);
  const std::uint64_t header[3] = {kMagic, layout.stocks, layout.rows};
  std::memcpy(bytes.data(), header, sizeof header);
  std::memcpy(bytes.data() + layout.offsets_at(), offsets.data(), offsets.size() * 8);
  std::memcpy(bytes.data() + layout.dates_at(), dates.data(), dates.size() * 4);
  for (std::size_t c = 0; c < kPriceColumns; ++c) {
    std::memcpy(bytes.data() + layout.column_at(c), columns[c].data(), columns[c].size() * 8);
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 1;
  std::fclose(file);
  std::printf("%llu stocks, %llu rows, %zu bytes\n", static_cast<unsigned long long>(layout.stocks),
              static_cast<unsigned long long>(layout.rows), bytes.size());
  return 0;
}

// Every mean of one window, each summed afresh oldest first; NaN before a full window.
double fresh_means(const double* values, std::size_t count, std::size_t window, double* out) {
  double total = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < window) {
      out[i] = __builtin_nan("");
      continue;
    }
    double sum = 0.0;
    for (std::size_t k = i + 1 - window; k <= i; ++k) sum += values[k];
    out[i] = sum / static_cast<double>(window);
    total += out[i];
  }
  return total;
}

int read_file(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return 1;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return 1;
  const auto* base = static_cast<const char*>(mapped);
  std::uint64_t header[3];
  std::memcpy(header, base, sizeof header);
  const Layout layout{header[1], header[2]};
  if (header[0] != kMagic || layout.size() != size) return 1;
  const auto* offsets = reinterpret_cast<const std::uint64_t*>(base + layout.offsets_at());
  const auto* dates = reinterpret_cast<const std::int32_t*>(base + layout.dates_at());
  const auto* close = reinterpret_cast<const double*>(base + layout.column_at(3));
  const auto* volume = reinterpret_cast<const double*>(base + layout.column_at(4));
  std::vector<double> means;  // one stock's fourteen mean columns, reused
  double checksum = 0.0;
  for (std::uint64_t s = 0; s < layout.stocks; ++s) {
    const std::size_t first = offsets[s];
    const std::size_t count = offsets[s + 1] - first;
    means.resize(count * kWindows.size() * 2);
    for (std::size_t w = 0; w < kWindows.size(); ++w) {
      checksum += fresh_means(close + first, count, kWindows[w], means.data() + w * count);
      checksum += 1e-9 * fresh_means(volume + first, count, kWindows[w],
                                     means.data() + (kWindows.size() + w) * count);
    }
    // The simulation reads every price of every bar once.
    for (std::size_t c = 0; c < 3; ++c) {
      const auto* prices = reinterpret_cast<const double*>(base + layout.column_at(c)) + first;
      for (std::size_t i = 0; i < count; ++i) checksum += 1e-6 * prices[i];
    }
    checksum += 1e-9 * dates[first + count - 1];
  }
  ::munmap(mapped, size);
  ::close(fd);
  std::printf("%llu stocks, %llu rows, checksum %.6g\n",
              static_cast<unsigned long long>(layout.stocks),
              static_cast<unsigned long long>(layout.rows), checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 4) return write_file(argv[2], argv[3]);
  if (mode == "read" && argc == 3) return read_file(argv[2]);
  std::fprintf(stderr, "usage: cli_column_floor write DATABASE FILE | read FILE\n");
  return 2;
}
