#include "quant/warehouse/bar_column_build.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "common/mutex.h"
#include "common/parallel.h"
#include "platform/files.h"
#include "quant/db/bar_change_log.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_store.h"

namespace quorvane::quant::warehouse {
namespace {

namespace fs = std::filesystem;

// Key order of daily_bars (code, date, adjustment): the scan needs no sort. A bound of the
// codes is written into the text only when there is one, so that the scan starts and stops in the
// key's index instead of walking all of it.
constexpr const char* kScanColumns =
    "SELECT code, adjustment, date, name, open, high, low, close, volume, amount, change_pct, "
    "turnover, source, imported_at FROM daily_bars";
constexpr const char* kScanOrder = " ORDER BY code, date, adjustment";
// One code's rows, after kScanColumns.
constexpr const char* kScanCodeRows = " WHERE code = ?1 ORDER BY date, adjustment";
enum ScanColumn { kCode, kAdjustment, kDate, kName, kFirstValue, kSource = 12, kImportedAt = 13 };

// Code -> its number in the bar change log (absent: 0).
using ChangeNumbers = std::unordered_map<std::string, std::int64_t>;

std::int64_t change_of(const ChangeNumbers& changes, const std::string& code) {
  const auto found = changes.find(code);
  return found == changes.end() ? 0 : found->second;
}

// Where the stocks of a scan go: the writer, or a list kept for it.
using StockSink = std::function<void(std::string_view code, std::string_view adjustment,
                                     const ColumnFileStockData& data)>;


// One code's rows under each of its adjustments, gathered while the scan is on that code.
class CodeRows {
 public:
  explicit CodeRows(const ChangeNumbers& changes) : changes_(changes) {}

  // Adds the scan's current row; a new code first hands the previous one to the sink.
  void add(const db::Statement& row, const StockSink& sink) {
    const std::string_view code = row.text_view(kCode);
    if (code != code_) {
      write_to(sink);
      code_ = code;
      change_ = change_of(changes_, code_);
    }
    Slot& slot = slot_for(row.text_view(kAdjustment));
    if (!slot.usable) return;
    const std::optional<std::int32_t> day = days_.read(row.text_view(kDate));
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
    slot.data.change = change_;
    slot.usable = true;
    return slot;
  }

  const ChangeNumbers& changes_;
  DayNumberReader days_;
  std::string code_;
  std::int64_t change_ = 0;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

void scan_into(db::Statement& scan, const ChangeNumbers& changes, const StockSink& sink) {
  CodeRows rows(changes);
  while (scan.step()) rows.add(scan, sink);
  rows.write_to(sink);
}

// Scans the codes in [from, to) (an empty bound is open) into sink, in key order.
void scan_codes(const db::Connection& connection, const std::string& from, const std::string& to,
                const ChangeNumbers& changes, const StockSink& sink) {
  std::string sql = kScanColumns;
  if (!from.empty()) sql += " WHERE code >= ?1";
  if (!to.empty()) sql += from.empty() ? " WHERE code < ?2" : " AND code < ?2";
  db::Statement scan = connection.prepare(sql + kScanOrder);
  if (!from.empty()) scan.bind(1, from);
  if (!to.empty()) scan.bind(2, to);
  scan_into(scan, changes, sink);
}

struct GatheredStock {
  std::string code, adjustment;
  ColumnFileStockData data;
};

// A full build cuts the codes into this many ranges per usable processor.
constexpr std::size_t kScanRangesPerThread = 8;
// Each helper may gather this many ranges ahead of the one being written.
constexpr std::size_t kRangesAheadPerHelper = 2;

// The first codes of the ranges a full build scans, the first "" (open): range i runs from
// starts[i] up to starts[i + 1], the last one to the end. The summary's codes are spread evenly
// over them. Fewer than two ranges when there is nothing to share (one stock, no summary).
std::vector<std::string> range_starts(const db::Connection& connection, std::size_t wanted) {
  std::vector<std::string> codes;
  try {
    db::Statement listed = connection.prepare("SELECT code FROM stock_summary ORDER BY code");
    while (listed.step()) codes.push_back(listed.text(0));
  } catch (const Error&) {
    return {};
  }
  const std::size_t ranges = std::min(wanted, codes.size());
  std::vector<std::string> starts;
  for (std::size_t i = 0; i < ranges; ++i) starts.push_back(i == 0 ? "" : codes[i * codes.size() / ranges]);
  return starts;
}

const std::string& range_end(const std::vector<std::string>& starts, std::size_t range) {
  static const std::string kOpen;
  return range + 1 < starts.size() ? starts[range + 1] : kOpen;
}

// Ranges gathered ahead by helper threads while the writing thread writes them in key order:
// a helper claims the lowest range nobody has claimed, at most `ahead` beyond the next one to
// be written (so that only so much waits in memory); the writer takes each range as gathered,
// or claims it itself when nobody has yet.
class RangePipeline {
 public:
  RangePipeline(std::size_t ranges, std::size_t ahead) : ranges_(ranges), ahead_(ahead) {}

  // A helper's next range; nullopt when none is left or the pipeline is closed.
  std::optional<std::size_t> claim() {
    MutexLock lock(mutex_);
    while (!closed_ && next_ < ranges_ && next_ >= written_ + ahead_) changed_.wait(lock);
    if (closed_ || next_ >= ranges_) return std::nullopt;
    return next_++;
  }
  void deliver(std::size_t range, std::vector<GatheredStock> stocks) {
    MutexLock lock(mutex_);
    gathered_.emplace(range, std::move(stocks));
    changed_.notify_all();
  }
  void fail(std::exception_ptr failure) {
    MutexLock lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    closed_ = true;
    changed_.notify_all();
  }

  // For the writer, which takes the ranges in order: the range's stocks as a helper gathered
  // them, or nullopt when the writer is to scan it (now claimed). Rethrows a helper's failure.
  std::optional<std::vector<GatheredStock>> take(std::size_t range) {
    MutexLock lock(mutex_);
    while (true) {
      if (failure_) std::rethrow_exception(failure_);
      const auto found = gathered_.find(range);
      if (found != gathered_.end()) {
        std::vector<GatheredStock> stocks = std::move(found->second);
        gathered_.erase(found);
        return stocks;
      }
      if (next_ == range) {
        ++next_;
        return std::nullopt;
      }
      changed_.wait(lock);
    }
  }
  // The writer wrote the range: the window moves on.
  void written(std::size_t range) {
    MutexLock lock(mutex_);
    written_ = range + 1;
    changed_.notify_all();
  }
  // No range is handed out any more.
  void close() {
    MutexLock lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  const std::size_t ranges_;
  const std::size_t ahead_;
  Mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t next_ GUARDED_BY(mutex_) = 0;     // the lowest range not claimed
  std::size_t written_ GUARDED_BY(mutex_) = 0;  // ranges written
  bool closed_ GUARDED_BY(mutex_) = false;
  std::map<std::size_t, std::vector<GatheredStock>> gathered_ GUARDED_BY(mutex_);
  std::exception_ptr failure_ GUARDED_BY(mutex_);
};

// A helper: claims and gathers ranges on a connection of its own. Gathers nothing when that
// connection sees another warehouse state than stamp (a publication came between).
void gather_ranges(const fs::path& db_path, const std::vector<std::string>& starts,
                   RangePipeline& pipeline, const ColumnFileStamp& stamp,
                   const ChangeNumbers& changes) {
  try {
    const db::Connection connection = db::Connection::open(db_path);
    db::read_snapshot(connection, [&] {
      if (read_column_stamp(connection) != stamp) return;
      while (const std::optional<std::size_t> range = pipeline.claim()) {
        std::vector<GatheredStock> stocks;
        scan_codes(connection, starts[*range], range_end(starts, *range), changes,
                   [&](std::string_view code, std::string_view adjustment, const ColumnFileStockData& data) {
                     stocks.push_back({std::string(code), std::string(adjustment), data});
                   });
        pipeline.deliver(*range, std::move(stocks));
      }
    });
  } catch (...) {
    pipeline.fail(std::current_exception());
  }
}

StockSink sink_into(BarColumnFileWriter& writer) {
  return [&writer](std::string_view code, std::string_view adjustment, const ColumnFileStockData& data) {
    writer.add(code, adjustment, data);
  };
}

// Writes every stock the connection sees to writer. With two usable processors or more and a
// file name, helpers on connections of their own gather ranges of codes ahead while this
// thread writes them in order.
// REQUIRES: inside a read snapshot of connection that holds stamp.
void write_all_stocks(const db::Connection& connection, const ColumnFileStamp& stamp,
                      const ChangeNumbers& changes, BarColumnFileWriter& writer) {
  const StockSink to_writer = sink_into(writer);
  const char* db_name = sqlite3_db_filename(connection.handle(), "main");
  const std::size_t threads = usable_thread_count();
  const std::vector<std::string> starts = threads > 1 && db_name != nullptr && *db_name != '\0'
                                              ? range_starts(connection, kScanRangesPerThread * threads)
                                              : std::vector<std::string>();
  if (starts.size() < 2) {
    scan_codes(connection, "", "", changes, to_writer);
    return;
  }
  const std::size_t helpers = std::min(threads - 1, starts.size());
  RangePipeline pipeline(starts.size(), kRangesAheadPerHelper * helpers);
  std::vector<std::future<void>> running;
  // Closes the pipeline and waits for the helpers however the writing ends.
  struct Helpers {
    RangePipeline& pipeline;
    std::vector<std::future<void>>& running;
    ~Helpers() {
      pipeline.close();
      for (std::future<void>& helper : running) helper.wait();
    }
  } joined{pipeline, running};
  for (std::size_t i = 0; i < helpers; ++i) {
    running.push_back(std::async(std::launch::async, gather_ranges, fs::path(db_name),
                                 std::cref(starts), std::ref(pipeline), stamp, std::cref(changes)));
  }
  for (std::size_t range = 0; range < starts.size(); ++range) {
    if (std::optional<std::vector<GatheredStock>> stocks = pipeline.take(range)) {
      for (const GatheredStock& stock : *stocks) writer.add(stock.code, stock.adjustment, stock.data);
    } else {
      scan_codes(connection, starts[range], range_end(starts, range), changes, to_writer);
    }
    pipeline.written(range);
  }
}

// The stocks of the previous file grouped by code: per code, the adjustments it holds and
// whether each carries the code's current change number.
struct PreviousCode {
  std::vector<std::string_view> adjustments;
  bool unchanged = true;
};

std::map<std::string_view, PreviousCode> previous_codes(const BarColumnFile& previous, const ChangeNumbers& changes) {
  std::map<std::string_view, PreviousCode> codes;
  const auto keys = previous.keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    PreviousCode& code = codes[keys[i].first];
    code.adjustments.push_back(keys[i].second);
    code.unchanged = code.unchanged && previous.change_at(i) == change_of(changes, std::string(keys[i].first));
  }
  return codes;
}

// A block of the previous file failed its check while being carried over.
struct CarryOverFailed {};

// Writes the stocks of the summary and of the previous file: those the change log shows
// untouched since the previous file are carried over from it, the others read from the
// database. Answers the stocks carried over; nullopt, with nothing written, when reading
// everything is the better way (half the codes changed).
// REQUIRES: inside a read snapshot of connection. Throws CarryOverFailed.
std::optional<std::size_t> write_extended(const db::Connection& connection, const BarColumnFile& previous,
                                          const ChangeNumbers& changes, BarColumnFileWriter& writer) {
  // The summary's codes and the previous file's: a code with rows only other programs wrote
  // is in no summary, and stays as the previous file has it until the log shows a change.
  const std::map<std::string_view, PreviousCode> carried = previous_codes(previous, changes);
  std::set<std::string> listed_codes;
  db::Statement listed = connection.prepare("SELECT code FROM stock_summary");
  while (listed.step()) listed_codes.insert(listed.text(0));
  for (const auto& entry : carried) listed_codes.emplace(entry.first);
  const std::vector<std::string> codes(listed_codes.begin(), listed_codes.end());
  const auto reusable = [&](const std::string& code) {
    const auto found = carried.find(code);
    return found != carried.end() && found->second.unchanged;
  };
  const auto changed = std::count_if(codes.begin(), codes.end(), [&](const std::string& code) { return !reusable(code); });
  if (changed * 2 > static_cast<std::ptrdiff_t>(codes.size())) return std::nullopt;

  std::size_t carried_over = 0;
  db::Statement scan = connection.prepare(std::string(kScanColumns) + kScanCodeRows);
  const StockSink to_writer = sink_into(writer);
  for (const std::string& code : codes) {
    if (!reusable(code)) {
      scan.reset();
      scan.bind(1, code);
      scan_into(scan, changes, to_writer);
      continue;
    }
    for (const std::string_view adjustment : carried.at(code).adjustments) {
      const std::optional<ColumnFileStock> stock = previous.find(code, adjustment);
      if (!stock) throw CarryOverFailed{};
      writer.add(code, adjustment, *stock);
      ++carried_over;
    }
  }
  return carried_over;
}

}  // namespace

ColumnFileStamp read_column_stamp(const db::Connection& connection) {
  db::Statement newest = connection.prepare("SELECT COALESCE(MAX(rowid), 0) FROM datasets");
  newest.step();
  return {latest_dataset_version(connection), newest.integer(0)};
}

ColumnFileStamp build_bar_column_file(const db::Connection& connection, const fs::path& path,
                                      const BarColumnFile* previous) {
  return db::read_snapshot(connection, [&] {
    const ColumnFileStamp stamp = read_column_stamp(connection);
    const std::optional<ChangeNumbers> changes = db::read_bar_changes(connection);
    const ChangeNumbers none;
    platform::AtomicWriteOptions options;
    options.flush_to_disk = false;  // a torn or short file fails its checks and is built again
    const auto write = [&](bool extend) {
      std::string tally;
      platform::write_file_atomically_in_parts(
          path,
          [&](const platform::ContentSink& sink) {
            BarColumnFileWriter writer(sink);
            std::optional<std::size_t> carried_over;
            if (!extend) {
              write_all_stocks(connection, stamp, changes ? *changes : none, writer);
            } else if (!(carried_over = write_extended(connection, *previous, *changes, writer))) {
              throw CarryOverFailed{};
            }
            writer.finish(stamp);
            tally = std::to_string(writer.stock_count() - carried_over.value_or(0)) +
                    " stocks read from the database, " + std::to_string(carried_over.value_or(0)) +
                    " carried over";
          },
          options);
      log::info("[QUANT] column store " + std::string(extend ? "extended" : "built") + ": " + tally);
    };
    if (previous != nullptr && changes) {
      try {
        write(true);
        return stamp;
      } catch (const CarryOverFailed&) {
        // Reading everything is the better way, or a block of the previous file failed its
        // check (it has left its warning).
      }
    }
    write(false);
    return stamp;
  });
}

}  // namespace quorvane::quant::warehouse
