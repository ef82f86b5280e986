#include "quant/warehouse/bar_column_store.h"

#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "common/parallel.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/bar_store.h"
#include "stores/store_files.h"

namespace quorvane::quant::warehouse {
namespace {

namespace fs = std::filesystem;

// Key order of daily_bars (code, date, adjustment): the scan needs no sort. The codes from ?1
// (included) up to ?2 (excluded); NULL leaves a side open.
constexpr const char* kScanBars =
    "SELECT code, adjustment, date, name, open, high, low, close, volume, amount, change_pct, "
    "turnover, source, imported_at FROM daily_bars WHERE (?1 IS NULL OR code >= ?1) "
    "AND (?2 IS NULL OR code < ?2) ORDER BY code, date, adjustment";
enum ScanColumn { kCode, kAdjustment, kDate, kName, kFirstValue, kSource = 12, kImportedAt = 13 };

// Where the stocks of a scan go: the writer, or a list kept for it.
using StockSink = std::function<void(std::string_view code, std::string_view adjustment,
                                     const ColumnFileStockData& data)>;


// One code's rows under each of its adjustments, gathered while the scan is on that code.
class CodeRows {
 public:
  // Adds the scan's current row; a new code first hands the previous one to the sink.
  void add(const db::Statement& row, const StockSink& sink) {
    const std::string_view code = row.text_view(kCode);
    if (code != code_) {
      write_to(sink);
      code_ = code;
    }
    Slot& slot = slot_for(row.text_view(kAdjustment));
    if (!slot.usable) return;
    const std::optional<std::int32_t> day = day_number(row.text_view(kDate));
    if (!day || (!slot.data.days.empty() && *day <= slot.data.days.back())) {
      slot.usable = false;  // a date the file cannot carry: this stock is read from the database
      return;
    }
    ColumnFileStockData& data = slot.data;
    const std::size_t index = data.days.size();
    data.days.push_back(*day);
    int column = kFirstValue;
    for (auto* values : {&data.open, &data.high, &data.low, &data.close, &data.volume, &data.amount,
                         &data.change_pct, &data.turnover}) {
      values->push_back(row.real(column++));
    }
    ColumnFileStockData::add_text(data.names, index, row.text_view(kName));
    ColumnFileStockData::add_text(data.sources, index, row.text_view(kSource));
    ColumnFileStockData::add_text(data.imported_at, index, row.text_view(kImportedAt));
  }

  // Hands the gathered code to the sink, adjustments in ascending order.
  void write_to(const StockSink& sink) {
    std::sort(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(used_),
              [](const Slot& a, const Slot& b) { return a.adjustment < b.adjustment; });
    for (std::size_t i = 0; i < used_; ++i) {
      if (slots_[i].usable) sink(code_, slots_[i].adjustment, slots_[i].data);
    }
    used_ = 0;
  }

 private:
  struct Slot {
    std::string adjustment;
    ColumnFileStockData data;
    bool usable = true;
  };

  Slot& slot_for(std::string_view adjustment) {
    for (std::size_t i = 0; i < used_; ++i) {
      if (slots_[i].adjustment == adjustment) return slots_[i];
    }
    if (used_ == slots_.size()) slots_.emplace_back();
    Slot& slot = slots_[used_++];  // reused: its columns keep their capacity
    slot.adjustment = adjustment;
    slot.data.clear();
    slot.usable = true;
    return slot;
  }

  std::string code_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Scans the codes in [from, to) (an empty bound is open) into sink, in key order.
void scan_codes(const db::Connection& connection, const std::string& from, const std::string& to,
                const StockSink& sink) {
  db::Statement scan = connection.prepare(kScanBars);
  if (!from.empty()) scan.bind(1, from);
  if (!to.empty()) scan.bind(2, to);
  CodeRows rows;
  while (scan.step()) rows.add(scan, sink);
  rows.write_to(sink);
}

struct GatheredStock {
  std::string code, adjustment;
  ColumnFileStockData data;
};

// The code that starts the second half of the stocks by the summary, or "" when there is
// nothing to share (one stock, no summary).
std::string second_half_start(const db::Connection& connection) {
  try {
    db::Statement middle = connection.prepare(
        "SELECT code FROM stock_summary ORDER BY code LIMIT 1 "
        "OFFSET (SELECT COUNT(*) / 2 FROM stock_summary)");
    return middle.step() ? middle.text(0) : "";
  } catch (const Error&) {
    return "";
  }
}

// The stocks from `from` on, read on a connection of their own, or nullopt when that
// connection sees another warehouse state than `stamp` (a publication came between).
std::optional<std::vector<GatheredStock>> gather_second_half(const fs::path& db_path,
                                                              const std::string& from,
                                                              const ColumnFileStamp& stamp) {
  const db::Connection connection = db::Connection::open(db_path);
  return db::read_snapshot(connection, [&]() -> std::optional<std::vector<GatheredStock>> {
    if (read_column_stamp(connection) != stamp) return std::nullopt;
    std::vector<GatheredStock> stocks;
    scan_codes(connection, from, "", [&](std::string_view code, std::string_view adjustment,
                                         const ColumnFileStockData& data) {
      stocks.push_back({std::string(code), std::string(adjustment), data});
    });
    return stocks;
  });
}

// Writes every stock the connection sees to writer. With two usable processors and a file
// name, the second half of the codes is read at the same time on a second connection.
// REQUIRES: inside a read snapshot of connection that holds stamp.
void write_all_stocks(const db::Connection& connection, const ColumnFileStamp& stamp,
                      BarColumnFileWriter& writer) {
  const StockSink to_writer = [&](std::string_view code, std::string_view adjustment,
                                  const ColumnFileStockData& data) { writer.add(code, adjustment, data); };
  const char* db_name = sqlite3_db_filename(connection.handle(), "main");
  const std::string split =
      usable_thread_count() > 1 && db_name != nullptr && *db_name != '\0' ? second_half_start(connection) : "";
  if (split.empty()) {
    scan_codes(connection, "", "", to_writer);
    return;
  }
  const fs::path db_path = db_name;
  std::future<std::optional<std::vector<GatheredStock>>> second_half =
      std::async(std::launch::async, gather_second_half, db_path, split, stamp);
  scan_codes(connection, "", split, to_writer);
  const std::optional<std::vector<GatheredStock>> gathered = second_half.get();
  if (!gathered) {
    scan_codes(connection, split, "", to_writer);
    return;
  }
  for (const GatheredStock& stock : *gathered) writer.add(stock.code, stock.adjustment, stock.data);
}

// The process's open column files by path.
struct OpenStores {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const BarColumnFile>> files;  // guarded by mutex
};

OpenStores& open_stores() {
  static OpenStores stores;
  return stores;
}

// The file at path when it holds stamp and passes its checks; nullptr when it is missing,
// stale or damaged (damage and read failures leave one warning line).
std::shared_ptr<const BarColumnFile> map_if_current(const fs::path& path, const ColumnFileStamp& stamp) {
  try {
    std::shared_ptr<const BarColumnFile> file = BarColumnFile::map(path);
    return file->stamp() == stamp ? file : nullptr;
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

// Removes the temporary files that builds killed midway left beside path. Their names are
// "<file name>.<pid>.<8 hex>.tmp" (write_file_atomically); a file whose process still runs may
// be a build in progress and is kept.
void remove_abandoned_builds(const fs::path& path) {
#if !defined(_WIN32)
  const std::string prefix = path.filename().string() + ".";
  std::error_code error;
  for (auto entry = fs::directory_iterator(path.parent_path(), error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t digits = rest.find('.');
    if (digits == 0 || digits > 9 || rest.substr(0, digits).find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const auto pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, digits))));
    std::error_code ignored;
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove(entry->path(), ignored);
  }
#endif
}

// REQUIRES: open_stores().mutex is held; inside a read snapshot of connection.
std::shared_ptr<const BarColumnFile> current_file(const db::Connection& connection, const fs::path& path,
                                                  std::shared_ptr<const BarColumnFile>& cached) {
  const ColumnFileStamp stamp = read_column_stamp(connection);
  if (cached && cached->stamp() == stamp) {
    if (!cached->damaged()) return cached;
  } else if (auto on_disk = map_if_current(path, stamp)) {
    return cached = std::move(on_disk);
  }
  // Missing, stale or damaged (a damaged mapping is not read from disk again: it may be the
  // same file). Another process may rename its own build over this one before it is mapped;
  // then this operation reads the database.
  remove_abandoned_builds(path);
  build_bar_column_file(connection, path);
  std::shared_ptr<const BarColumnFile> built = map_if_current(path, stamp);
  if (built) cached = built;
  return built;
}

}  // namespace

fs::path bar_column_file_path(const fs::path& db_path) {
  fs::path path = db_path;
  return path.replace_extension(".columns");
}

ColumnFileStamp read_column_stamp(const db::Connection& connection) {
  db::Statement newest = connection.prepare("SELECT COALESCE(MAX(rowid), 0) FROM datasets");
  newest.step();
  return {latest_dataset_version(connection), newest.integer(0)};
}

ColumnFileStamp build_bar_column_file(const db::Connection& connection, const fs::path& path) {
  return db::read_snapshot(connection, [&] {
    const ColumnFileStamp stamp = read_column_stamp(connection);
    stores::AtomicWriteOptions options;
    options.flush_to_disk = false;  // a torn or short file fails its checks and is built again
    stores::write_file_atomically_in_parts(
        path,
        [&](const stores::ContentSink& sink) {
          BarColumnFileWriter writer(sink);
          write_all_stocks(connection, stamp, writer);
          writer.finish(stamp);
        },
        options);
    return stamp;
  });
}

std::shared_ptr<const BarColumnFile> open_bar_column_store(const db::Connection& connection) {
  sqlite3* db = connection.handle();
  if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE) return nullptr;
  const char* db_name = sqlite3_db_filename(db, "main");
  if (db_name == nullptr || *db_name == '\0') return nullptr;
  const fs::path path = bar_column_file_path(db_name);

  OpenStores& stores = open_stores();
  std::lock_guard guard(stores.mutex);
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
  std::lock_guard guard(stores.mutex);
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

}  // namespace

namespace {

// The distinct days of every stock under adjustment, ascending; nullopt when the file cannot
// answer for the whole warehouse.
// REQUIRES: inside a read snapshot of connection.
std::optional<std::vector<std::string>> calendar_from_store(const db::Connection& connection,
                                                            std::string_view adjustment) {
  const std::shared_ptr<const BarColumnFile> file = open_bar_column_store(connection);
  if (!file || static_cast<long long>(file->row_count()) != read_bar_totals(connection).rows) {
    return std::nullopt;
  }
  std::vector<std::int32_t> days;
  for (const auto& [code, stock_adjustment] : file->keys()) {
    if (stock_adjustment != adjustment) continue;
    const std::optional<ColumnFileStock> stock = file->find(code, stock_adjustment);
    if (!stock) return std::nullopt;  // a damaged block
    days.insert(days.end(), stock->days.begin(), stock->days.end());
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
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

BarColumns StockBarReader::read(std::string_view code, std::string_view adjustment) {
  if (!looked_up_) {
    file_ = open_bar_column_store(connection_);
    looked_up_ = true;
  }
  if (file_) {
    if (const std::optional<ColumnFileStock> stored = file_->read(code, adjustment)) {
      return columns_of(*stored, code, adjustment);
    }
  }
  return database_bar_columns(connection_, code, adjustment);
}

BarColumns stock_bar_columns(const db::Connection& connection, std::string_view code,
                             std::string_view adjustment) {
  return StockBarReader(connection).read(code, adjustment);
}

}  // namespace quorvane::quant::warehouse
