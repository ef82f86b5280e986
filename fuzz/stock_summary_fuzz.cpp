// Fuzz target: a stock summary read back from a damaged or foreign database file. The input
// splits at its first two zero bytes into the day set of one stock's row (its bytes), its first
// date and its last date; the listing reads the row (and, where the set does not read, every
// bar row).
// Errors are refusals; anything else (a crash, UB, another exception) is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/warehouse/stock_list.h"
#include "quant/warehouse/warehouse_scan.h"

namespace {

using namespace quorvane;

const quant::db::Connection& scratch_database() {
  static const quant::db::Connection connection = [] {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quorvane-summary-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    quant::db::Connection opened = quant::db::Connection::open(folder / "quant.sqlite3");
    quant::db::init_schema(opened);
    opened.exec(
        "INSERT INTO daily_bars VALUES ('600000', '2024-01-02', 'a', 10, 11, 9, 10, 1, 1, 0, 0, "
        "'s', 'qfq', '2024-01-02T00:00:00')");
    return opened;
  }();
  return connection;
}

std::string_view next_part(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view day_bits = next_part(rest);
  const std::string_view first = next_part(rest);
  const std::string_view last = next_part(rest);
  const quant::db::Connection& connection = scratch_database();
  connection.exec("DELETE FROM stock_summary");
  quant::db::Statement insert = connection.prepare(
      "INSERT INTO stock_summary VALUES ('600000', 'a', 1, 'x', 's', 'qfq', 0, 0, 0, ?1, ?2, "
      "NULL, ?3), ('000001', 'b', 3, 'y', 's', 'qfq', 0, 0, 0, '2024-01-02', '2024-01-04', NULL, "
      "x'0c4d000005')");
  // An empty view may carry no pointer: SQLite would bind NULL.
  insert.bind(1, std::string(first)).bind(2, std::string(last));
  if (!day_bits.empty()) insert.bind_blob(3, day_bits);
  insert.run();
  try {
    const quant::warehouse::WarehouseScan scan = quant::warehouse::scan_warehouse(connection);
    (void)quant::warehouse::stock_rows(scan);
  } catch (const Error&) {
  }
  return 0;
}
