// The column file of daily bars: its byte layout, the writer that lays it out and the reader that
// checks it and hands out every stock's columns in place, straight from a read-only mapping.
//
// Layout (little-endian, every section 8-byte aligned):
//   prologue   magic, format version, byte-order mark                                 16 bytes
//   segments   runs of stocks in (code, adjustment) order, each about 4 MiB: first every
//              stock's hot part (days as int32 padded to 8, open, high, low, close, volume, then
//              the text runs of names, sources and import times), then every stock's cold part
//              (amount, change_pct, turnover)
//   pool       the distinct texts (codes, adjustments, names, sources, import times, stamp)
//   calendars  per adjustment, ascending: the days of every stock under it, ascending
//   directory  one entry per stock and adjustment, ascending by (code, adjustment)
//   trailer    stamp, section offsets and a checksum over prologue, pool, calendars, directory
//              and trailer
// Each part carries its own checksum in its directory entry; both are checked the first time the
// stock is asked for (see BarColumnFile::find), so opening the file costs nothing per row.
// The cold columns lie apart because most runs never read them: a mapped page is resident with
// its neighbours, so columns side by side with the hot ones would be held by every run.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane::platform {
class MappedFile;
}

namespace quorvane::quant::warehouse {

// Checksum of the column file: four independent multiply-rotate lanes over 64-bit words, so a
// change confined to one word always changes it. Any length; the tail is zero-padded.
std::uint64_t column_checksum(std::span<const std::byte> bytes);

// Rewrites the checksum in the trailer of bytes laid out as a column file so that it matches
// them (bytes whose sections are out of place stay as they are). For tests and fuzzing: lets
// altered bytes reach the checks behind the checksum.
void reseal_column_file(std::span<std::byte> bytes);

// Rows from first_row up to the next run's first row share text.
struct ColumnTextRun {
  std::size_t first_row = 0;
  std::string_view text;
};

// One stock's bars under one adjustment, ascending by day, read in place from a column file.
// The spans and texts stay valid while storage (or any copy of it) lives.
struct ColumnFileStock {
  std::span<const std::int32_t> days;  // days since 1970-01-01
  std::span<const double> open, high, low, close, volume, amount, change_pct, turnover;
  std::vector<ColumnTextRun> names, sources, imported_at;
  std::int64_t change = 0;  // the stock's number in the bar change log at the build
  std::shared_ptr<const void> storage;

  std::size_t size() const { return days.size(); }
};

// The warehouse state a column file holds.
struct ColumnFileStamp {
  std::string dataset_version;     // the newest dataset id at the build
  std::int64_t publications = 0;   // highest datasets rowid at the build, 0 for none
  bool operator==(const ColumnFileStamp&) const = default;
};

// One stock's bars under one adjustment as the writer takes them: equally long columns.
struct ColumnFileStockData {
  using TextRuns = std::vector<std::pair<std::size_t, std::string>>;  // (first row, text)

  std::vector<std::int32_t> days;
  std::vector<double> open, high, low, close, volume, amount, change_pct, turnover;
  TextRuns names, sources, imported_at;
  std::int64_t change = 0;  // the stock's number in the bar change log, 0 when it has none

  // Sets row's text in runs: a new run only when it differs from the row before.
  // REQUIRES: rows are given in order.
  static void add_text(TextRuns& runs, std::size_t row, std::string_view text);
  // Empties every column, keeping the capacity.
  void clear();
};

// Lays out a column file and hands its bytes, in order, to the sink.
class BarColumnFileWriter {
 public:
  explicit BarColumnFileWriter(std::function<void(std::string_view)> sink);

  // REQUIRES: (code, adjustment) sorts above every pair added before; days ascend strictly;
  // every column has days.size() rows; the runs start at row 0 and ascend. Throws Error
  // otherwise, before anything of this stock is written.
  void add(std::string_view code, std::string_view adjustment, const ColumnFileStockData& stock);
  // Carries a stock of another column file over as it is.
  void add(std::string_view code, std::string_view adjustment, const ColumnFileStock& stock);
  // Writes the pool, the directory and the trailer. Call once, last.
  void finish(const ColumnFileStamp& stamp);
  // Stocks added so far.
  std::size_t stock_count() const { return entries_.size(); }

  // A stock as add() lays it out: the eight value columns in file order, the three text runs.
  struct StockParts {
    std::span<const std::int32_t> days;
    std::array<std::span<const double>, 8> values;
    std::array<std::vector<std::pair<std::size_t, std::string_view>>, 3> runs;
    std::int64_t change = 0;
  };

 private:
  struct Entry {
    std::uint64_t code = 0, adjustment = 0;  // packed pool references
    std::uint64_t block_offset = 0;
    std::uint32_t rows = 0;
    std::uint32_t runs[3] = {0, 0, 0};
    std::uint64_t checksum = 0;
    std::uint64_t cold_offset = 0;  // within the segment's cold parts until the segment is emitted
    std::uint64_t cold_checksum = 0;
    std::int64_t change = 0;
  };
  void add_parts(std::string_view code, std::string_view adjustment, const StockParts& stock);
  std::uint64_t pool_text(std::string_view text);  // packed (offset, length) of the pooled text
  void emit_segment();
  void emit(std::string_view bytes);
  void flush();

  std::function<void(std::string_view)> sink_;
  std::string buffer_;          // bytes not yet handed to the sink
  std::string hot_parts_;       // of the segment being laid out
  std::string cold_parts_;
  std::size_t segment_first_entry_ = 0;
  std::uint64_t written_ = 0;   // bytes emitted so far (the next section's offset)
  std::string pool_;
  std::unordered_map<std::string, std::uint64_t> pool_index_;
  std::vector<Entry> entries_;
  std::map<std::string, std::vector<std::int32_t>, std::less<>> calendars_;  // by adjustment
  std::string last_code_, last_adjustment_;
  std::string prologue_;
};

// A checked column file. Opening checks the prologue, the trailer, the checksum of everything
// but the blocks, the bounds of every directory entry and the order of every calendar; find() checks a block's checksum,
// runs and day order the first time it is asked for. Any bytes are safe to hand in: a fault
// is an Error of kind kCorruption, never a read outside the bytes.
class BarColumnFile : public std::enable_shared_from_this<BarColumnFile> {
 public:
  // Checks bytes as a column file. storage keeps bytes alive for the file's lifetime.
  // REQUIRES: bytes.data() is 8-byte aligned.
  static std::shared_ptr<const BarColumnFile> parse(std::span<const std::byte> bytes,
                                                    std::shared_ptr<const void> storage,
                                                    std::filesystem::path origin = {});
  // Maps the file at path read-only and parses it. Throws Error: kNotFound when there is no
  // file, kCorruption when it is damaged or foreign, kIo when it cannot be read.
  static std::shared_ptr<const BarColumnFile> map(const std::filesystem::path& path);

  const ColumnFileStamp& stamp() const { return stamp_; }
  const std::filesystem::path& origin() const { return origin_; }
  std::size_t stock_count() const { return entries_.size(); }
  // Rows of every stock together.
  std::uint64_t row_count() const;
  // (code, adjustment) of every stock, ascending.
  std::vector<std::pair<std::string_view, std::string_view>> keys() const;
  // The bar change log number of the stock at index of keys(), read without checking its block.
  std::int64_t change_at(std::size_t index) const { return entries_.at(index).change; }
  // The days of every stock under adjustment, ascending and distinct (empty when it has none),
  // kept whole by the writer: no stock's block is read for it.
  std::span<const std::int32_t> calendar(std::string_view adjustment) const;

  // The stock's columns; nullopt when the file holds none for the pair or when its block
  // fails its check (the file then counts as damaged, with one warning in the log).
  std::optional<ColumnFileStock> find(std::string_view code, std::string_view adjustment) const;
  // As find, but for a mapped file the hot columns (days, open, high, low, close, volume) are
  // read into fresh memory with one read rather than mapped. For runs that hold many stocks at
  // once: the kernel maps a file's pages in large runs around the one touched, so mapped stocks
  // would bring the cold columns into the process as well.
  std::optional<ColumnFileStock> read(std::string_view code, std::string_view adjustment) const;
  // True once a block failed its check.
  bool damaged() const { return damaged_.load(); }

  // Unchecked: use parse() or map(). mapped, when not null, reads the same bytes as the
  // mapping and lives as long as storage.
  BarColumnFile(std::span<const std::byte> bytes, std::shared_ptr<const void> storage,
                std::filesystem::path origin, const platform::MappedFile* mapped);

 private:
  struct Entry {
    std::string_view code, adjustment;
    std::uint64_t block_offset = 0;     // the hot part
    std::uint32_t rows = 0;
    std::uint32_t runs[3] = {0, 0, 0};  // names, sources, import times
    std::uint64_t checksum = 0;
    std::uint64_t cold_offset = 0;
    std::uint64_t cold_checksum = 0;
    std::int64_t change = 0;
  };
  enum BlockState : std::uint8_t { kUnchecked, kSound, kFaulty };

  void check_and_index();
  void index_calendars(std::uint64_t from, std::uint64_t to);
  Entry read_entry(std::size_t index, std::uint64_t directory_offset) const;
  std::string_view pool_text(std::uint64_t packed) const;
  static std::uint64_t hot_bytes(const Entry& entry);
  std::optional<ColumnFileStock> look_up(std::string_view code, std::string_view adjustment, bool copy) const;
  // hot holds the entry's hot part: in place or a copy.
  ColumnFileStock columns_of(const Entry& entry, std::span<const std::byte> hot) const;
  ColumnFileStock copied_columns_of(const Entry& entry) const;
  bool check_block(const Entry& entry, std::span<const std::byte> hot, const ColumnFileStock& stock) const;
  bool cold_part_matches(const Entry& entry) const;
  void mark_damaged(std::string_view detail) const;

  std::span<const std::byte> bytes_;
  std::shared_ptr<const void> storage_;
  std::filesystem::path origin_;
  const platform::MappedFile* mapped_ = nullptr;  // of a mapped file: reads parts of it
  ColumnFileStamp stamp_;
  std::uint64_t pool_offset_ = 0;
  std::uint64_t pool_bytes_ = 0;
  std::uint64_t blocks_end_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::string_view, std::span<const std::int32_t>>> calendars_;  // ascending
  std::unique_ptr<std::atomic<std::uint8_t>[]> block_states_;
  mutable std::atomic<bool> damaged_{false};
};

}  // namespace quorvane::quant::warehouse
