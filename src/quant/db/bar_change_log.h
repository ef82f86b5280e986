// The change log of daily bars: per code, the number of the last unit of work that wrote or
// deleted any of its bars. Each unit draws a fresh random number, so a code whose number is
// unchanged has had no write since, even when a backup was restored and written again (a count
// would give a new write there the number of a lost one). Kept in the same unit of work as every
// import and deletion.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quant/db/connection.h"
#include "quant/db/statement.h"

namespace quorvane::quant::db {

inline constexpr const char* kCreateBarChanges =
    "CREATE TABLE IF NOT EXISTS bar_changes (code TEXT PRIMARY KEY, change INTEGER NOT NULL)";

// Records the codes one unit of work touches; they all get the unit's one new number (never 0).
class BarChangeLog {
 public:
  // REQUIRES: inside the write unit that changes the bars.
  explicit BarChangeLog(const Connection& connection);
  void record(std::string_view code);

 private:
  std::int64_t number_ = 0;
  Statement upsert_;
};

// Code -> number of its last change; a code never recorded is absent. nullopt when the
// connection has no log (a file from before it).
std::optional<std::unordered_map<std::string, std::int64_t>> read_bar_changes(const Connection& connection);

}  // namespace quorvane::quant::db
