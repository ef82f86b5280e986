#include "quant/warehouse/bar_column_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "common/mutex.h"
#include "platform/files.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/bar_store.h"

namespace quorvane::quant::warehouse {
namespace {

namespace fs = std::filesystem;

// The process's open column files by path.
struct OpenStores {
  Mutex mutex;
  std::map<std::string, std::shared_ptr<const BarColumnFile>> files GUARDED_BY(mutex);
};

OpenStores& open_stores() {
  static OpenStores stores;
  return stores;
}

// The file at path when it passes its checks; nullptr when it is missing or damaged (damage and
// read failures leave one warning line).
std::shared_ptr<const BarColumnFile> map_existing(const fs::path& path) {
  try {
    return BarColumnFile::map(path);
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::kCorruption) {
      log::warning("[QUANT] column store damaged, rebuilding it from the database: " + path.string() + ": " +
                   error.what());
    } else if (error.kind() != ErrorKind::kNotFound) {
      log::warning("[QUANT] column store unreadable, rebuilding it: " + std::string(error.what()));
    }
    return nullptr;
  }
}

// The file at path when it holds stamp and passes its checks; else nullptr.
std::shared_ptr<const BarColumnFile> map_if_current(const fs::path& path, const ColumnFileStamp& stamp) {
  std::shared_ptr<const BarColumnFile> file = map_existing(path);
  return file && file->stamp() == stamp ? file : nullptr;
}

// REQUIRES: open_stores().mutex is held; inside a read snapshot of connection.
std::shared_ptr<const BarColumnFile> current_file(const db::Connection& connection, const fs::path& path,
                                                  std::shared_ptr<const BarColumnFile>& cached) {
  const ColumnFileStamp stamp = read_column_stamp(connection);
  std::shared_ptr<const BarColumnFile> previous;
  if (cached && cached->stamp() == stamp) {
    if (!cached->damaged()) return cached;
  } else {
    // Another process may have built the current file already; else the newest sound file at
    // hand lends the build its unchanged stocks.
    previous = map_existing(path);
    if (previous && previous->stamp() == stamp) return cached = std::move(previous);
    if (!previous && cached && !cached->damaged()) previous = cached;
  }
  // Missing, stale or damaged (a damaged mapping is not read from disk again: it may be the
  // same file). A stale file lends the new one the stocks that did not change. Another process
  // may rename its own build over this one before it is mapped; then this operation reads the
  // database.
  platform::remove_abandoned_temporaries(path);  // builds killed midway
  build_bar_column_file(connection, path, previous.get());
  std::shared_ptr<const BarColumnFile> built = map_if_current(path, stamp);
  if (built) cached = built;
  return built;
}

}  // namespace

fs::path bar_column_file_path(const fs::path& db_path) {
  fs::path path = db_path;
  return path.replace_extension(".columns");
}

std::shared_ptr<const BarColumnFile> open_bar_column_store(const db::Connection& connection) {
  sqlite3* db = connection.handle();
  if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE) return nullptr;
  const char* db_name = sqlite3_db_filename(db, "main");
  if (db_name == nullptr || *db_name == '\0') return nullptr;
  const fs::path path = bar_column_file_path(db_name);

  OpenStores& stores = open_stores();
  MutexLock guard(stores.mutex);
  std::shared_ptr<const BarColumnFile>& cached = stores.files[path.lexically_normal().string()];
  try {
    return db::read_snapshot(connection, [&] { return current_file(connection, path, cached); });
  } catch (const std::exception& error) {
    log::warning("[QUANT] column store not built, reading the database instead: " + std::string(error.what()));
    return nullptr;
  }
}

void forget_bar_column_stores() {
  OpenStores& stores = open_stores();
  MutexLock guard(stores.mutex);
  stores.files.clear();
}

namespace {

// The columns of a stock of the column file: spans into the mapping, the text runs copied beside
// the mapping's keeper.
BarColumns columns_of(const ColumnFileStock& stock, std::string_view code,
                      std::string_view adjustment) {
  struct Held {
    std::shared_ptr<const void> file;
    std::array<std::vector<TextRun>, 3> runs;
  };
  auto held = std::make_shared<Held>();
  held->file = stock.storage;
  const std::array<const std::vector<ColumnTextRun>*, 3> texts = {&stock.names, &stock.sources,
                                                                   &stock.imported_at};
  for (std::size_t t = 0; t < texts.size(); ++t) {
    held->runs[t].reserve(texts[t]->size());
    for (const ColumnTextRun& run : *texts[t]) {
      held->runs[t].push_back({static_cast<std::uint32_t>(run.first_row), run.text});
    }
  }
  BarColumns::Parts parts;
  parts.code = code;
  parts.adjustment = adjustment;
  parts.days = stock.days;
  parts.open = stock.open;
  parts.high = stock.high;
  parts.low = stock.low;
  parts.close = stock.close;
  parts.volume = stock.volume;
  parts.amount = stock.amount;
  parts.change_pct = stock.change_pct;
  parts.turnover = stock.turnover;
  parts.names = held->runs[0];
  parts.sources = held->runs[1];
  parts.imported_ats = held->runs[2];
  parts.storage = std::move(held);
  return BarColumns(std::move(parts));
}


// The distinct days of every stock under adjustment, ascending; nullopt when the file cannot
// answer for the whole warehouse.
// REQUIRES: inside a read snapshot of connection.
std::optional<std::vector<std::string>> calendar_from_store(const db::Connection& connection,
                                                            std::string_view adjustment) {
  const std::shared_ptr<const BarColumnFile> file = open_bar_column_store(connection);
  if (!file || static_cast<long long>(file->row_count()) != read_bar_totals(connection).rows) {
    return std::nullopt;
  }
  const std::span<const std::int32_t> days = file->calendar(adjustment);
  std::vector<std::string> dates;
  dates.reserve(days.size());
  for (const std::int32_t day : days) dates.push_back(date_text(day));
  return dates;
}

}  // namespace

std::vector<std::string> trading_calendar(const db::Connection& connection, const Json& adjustment) {
  return db::read_snapshot(connection, [&] {
    const std::string clean = clean_adjustment(adjustment);
    std::optional<std::vector<std::string>> dates = calendar_from_store(connection, clean);
    return dates ? std::move(*dates) : database_trading_calendar(connection, clean);
  });
}

void StockBarReader::look_up() {
  if (looked_up_) return;
  file_ = open_bar_column_store(connection_);
  looked_up_ = true;
}

std::optional<BarColumns> StockBarReader::read_stored(std::string_view code,
                                                      std::string_view adjustment) const {
  if (!file_) return std::nullopt;
  const std::optional<ColumnFileStock> stored = file_->read(code, adjustment);
  if (!stored) return std::nullopt;
  return columns_of(*stored, code, adjustment);
}

BarColumns StockBarReader::read(std::string_view code, std::string_view adjustment) {
  look_up();
  if (std::optional<BarColumns> stored = read_stored(code, adjustment)) return std::move(*stored);
  return database_bar_columns(connection_, code, adjustment);
}

BarColumns stock_bar_columns(const db::Connection& connection, std::string_view code,
                             std::string_view adjustment) {
  return StockBarReader(connection).read(code, adjustment);
}

}  // namespace quorvane::quant::warehouse
