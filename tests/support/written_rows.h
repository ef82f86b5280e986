// Test helper: the row counts of the tables a long run may write, to show that a cancelled run
// wrote nothing.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "quant/db/connection.h"

namespace quorvane::testing {

// Rows of every table a long run may write, by table.
inline std::map<std::string, long long> written_rows(const std::filesystem::path& database) {
  const auto connection = quant::db::Connection::open(database);
  std::map<std::string, long long> rows;
  for (const char* table : {"backtest_runs", "signals", "daily_bars", "datasets"}) {
    auto count = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    count.step();
    rows[table] = count.integer(0);
  }
  return rows;
}

}  // namespace quorvane::testing
