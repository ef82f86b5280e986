// The column store: the column file beside the quant database, derived from daily_bars and
// stamped with the warehouse state it holds. A process-wide cache keeps one mapping per file
// while its stamp is current; a missing, stale or damaged file is built afresh. The database
// stays the only source of truth: deleting the file loses nothing.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/warehouse/bar_column_build.h"
#include "quant/warehouse/bar_column_file.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::warehouse {

// The column file of the database at db_path: the same name with the extension ".columns"
// (quant.sqlite3 -> quant.columns).
std::filesystem::path bar_column_file_path(const std::filesystem::path& db_path);

// The column file holding exactly what the connection sees: the process's mapping when its
// stamp is current, else the file on disk when it is current and sound, else one built now.
// Threads of a process wait for one another's build; processes build each their own file and
// the last rename wins. nullptr when the connection is inside a write transaction (its own
// writes are in no file), has no file name, or no file could be had (one warning line): the
// caller then reads the database.
std::shared_ptr<const BarColumnFile> open_bar_column_store(const db::Connection& connection);

// Reads the stocks of one operation: the column store is looked up once, on the first read
// (one stamp check, at most one build attempt), and a stock it does not hold is read from the
// database. Not shared between threads, like its connection, except for read_stored.
class StockBarReader {
 public:
  explicit StockBarReader(const db::Connection& connection) : connection_(connection) {}

  // What stock_bar_columns(connection, code, adjustment) answers.
  BarColumns read(std::string_view code, std::string_view adjustment = kDefaultAdjustment);

  // Looks the column store up now, if no read did yet.
  void look_up();
  // The stock's columns from the column store alone; nullopt when it holds none that is sound
  // (read() then answers from the database). Safe from several threads at once after look_up(),
  // as it touches neither the connection nor the reader.
  std::optional<BarColumns> read_stored(std::string_view code,
                                        std::string_view adjustment = kDefaultAdjustment) const;

 private:
  const db::Connection& connection_;
  std::shared_ptr<const BarColumnFile> file_;
  bool looked_up_ = false;
};

// What database_trading_calendar answers: from the column store when it holds what the
// connection sees and every row the stock summary counts (no stock was left to the database),
// else by the scan of daily_bars.
std::vector<std::string> trading_calendar(const db::Connection& connection,
                                          const Json& adjustment = kDefaultAdjustment);

// Drops the process's mappings (holders keep theirs): the next open looks at the disk again.
void forget_bar_column_stores();

}  // namespace quorvane::quant::warehouse
