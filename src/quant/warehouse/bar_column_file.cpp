#include "quant/warehouse/bar_column_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>

#include "platform/column_memory.h"
#include "common/error.h"
#include "common/log.h"
#include "platform/column_memory.h"
#include "platform/mapped_file.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::warehouse {
namespace {

namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little, "the column file is little-endian");

constexpr char kMagic[8] = {'Q', 'V', 'B', 'A', 'R', 'C', 'O', 'L'};
constexpr char kTrailerMagic[8] = {'Q', 'V', 'C', 'O', 'L', 'E', 'N', 'D'};
constexpr std::uint32_t kFormatVersion = 3;
constexpr std::uint32_t kByteOrderMark = 0x01020304;
constexpr std::size_t kHotColumns = 5;   // open, high, low, close, volume
constexpr std::size_t kColdColumns = 3;  // amount, change_pct, turnover
constexpr std::size_t kTextColumns = 3;
constexpr std::size_t kWriteBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kSegmentHotBytes = std::size_t{4} << 20;
constexpr std::uint64_t kChecksumMultiplier = 0x9E3779B97F4A7C15ULL;  // odd: a bijection

struct Prologue {
  char magic[8];
  std::uint32_t version;
  std::uint32_t byte_order;
};

struct DirectoryRecord {
  std::uint64_t code;        // pool reference: offset | length << 32
  std::uint64_t adjustment;  // pool reference
  std::uint64_t block_offset;
  std::uint32_t rows;
  std::uint32_t runs[kTextColumns];
  std::uint64_t checksum;       // of the hot part
  std::uint64_t cold_offset;
  std::uint64_t cold_checksum;
  std::int64_t change;          // the stock's number in the bar change log
};

// Followed by the days, int32, padded to 8 bytes.
struct CalendarRecord {
  std::uint64_t adjustment;  // pool reference
  std::uint64_t days;
};

struct RunRecord {
  std::uint32_t first_row;
  std::uint32_t reserved;
  std::uint64_t text;  // pool reference
};

struct Trailer {
  char magic[8];
  std::uint64_t file_bytes;
  std::uint64_t pool_offset;
  std::uint64_t pool_bytes;
  std::uint64_t directory_offset;
  std::uint64_t entry_count;
  std::int64_t publications;
  std::uint64_t dataset_version;  // pool reference
  std::uint64_t calendar_offset;  // the calendars end where the directory starts
  std::uint64_t checksum;  // over prologue, pool, calendars, directory and the trailer before this field
};

static_assert(sizeof(Prologue) == 16 && sizeof(DirectoryRecord) == 72 && sizeof(RunRecord) == 16 &&
              sizeof(CalendarRecord) == 16 && sizeof(Trailer) == 80);
static_assert(std::is_trivially_copyable_v<Trailer> && std::is_trivially_copyable_v<DirectoryRecord>);
constexpr std::size_t kTrailerCheckedBytes = offsetof(Trailer, checksum);

constexpr std::uint64_t align8(std::uint64_t bytes) { return (bytes + 7) & ~std::uint64_t{7}; }

constexpr std::uint64_t days_bytes(std::uint64_t rows) { return align8(rows * sizeof(std::int32_t)); }

// Bytes of a hot part of rows and runs: days, the hot columns, the run records.
constexpr std::uint64_t block_bytes(std::uint64_t rows, std::uint64_t runs) {
  return days_bytes(rows) + rows * sizeof(double) * kHotColumns + runs * sizeof(RunRecord);
}

constexpr std::uint64_t cold_bytes(std::uint64_t rows) { return rows * sizeof(double) * kColdColumns; }

std::uint64_t pack_text(std::uint64_t offset, std::uint64_t length) { return offset | (length << 32); }

template <typename T>
T load(const std::byte* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
std::string_view bytes_of(const T& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

std::span<const std::byte> as_bytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

std::uint64_t combine(std::uint64_t running, std::uint64_t section) {
  return (std::rotl(running, 17) ^ section) * kChecksumMultiplier;
}

template <typename Days>
bool ascends_strictly(const Days& days) {
  return std::adjacent_find(days.begin(), days.end(), std::greater_equal<>()) == days.end();
}

[[noreturn]] void fail(const std::string& detail) {
  throw Error(ErrorKind::kCorruption, "column file damaged: " + detail);
}

}  // namespace

std::uint64_t column_checksum(std::span<const std::byte> bytes) {
  std::uint64_t lanes[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                            0x082EFA98EC4E6C89ULL};
  const auto step = [](std::uint64_t lane, std::uint64_t word) {
    return std::rotl(lane ^ word, 29) * kChecksumMultiplier;
  };
  const std::byte* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 32; at += 32, left -= 32) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      lanes[lane] = step(lanes[lane], load<std::uint64_t>(at + 8 * lane));
    }
  }
  for (; left >= 8; at += 8, left -= 8) lanes[0] = step(lanes[0], load<std::uint64_t>(at));
  if (left > 0) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, at, left);
    lanes[1] = step(lanes[1], tail);
  }
  std::uint64_t result = bytes.size();
  for (const std::uint64_t lane : lanes) result = combine(result, lane);
  return result ^ (result >> 32);
}

void ColumnFileStockData::add_text(TextRuns& runs, std::size_t row, std::string_view text) {
  if (runs.empty() || runs.back().second != text) runs.emplace_back(row, std::string(text));
}

void ColumnFileStockData::clear() {
  for (auto* column : {&open, &high, &low, &close, &volume, &amount, &change_pct, &turnover}) {
    column->clear();
  }
  days.clear();
  change = 0;
  names.clear();
  sources.clear();
  imported_at.clear();
}

// ---- writer ----

namespace {

// Throws when the stock breaks the writer's contract.
void check_stock_shape(const BarColumnFileWriter::StockParts& stock) {
  const std::size_t rows = stock.days.size();
  if (rows == 0 || rows > UINT32_MAX) throw Error("column file: a stock needs 1 to 2^32-1 rows");
  for (const auto& column : stock.values) {
    if (column.size() != rows) throw Error("column file: columns of unequal length");
  }
  if (!ascends_strictly(stock.days)) {
    throw Error("column file: days must ascend strictly");
  }
  for (const auto& runs : stock.runs) {
    if (runs.empty() || runs.front().first != 0) throw Error("column file: runs must start at row 0");
    for (std::size_t i = 1; i < runs.size(); ++i) {
      if (runs[i].first <= runs[i - 1].first || runs[i].first >= rows) {
        throw Error("column file: runs out of order");
      }
    }
  }
}

}  // namespace

BarColumnFileWriter::BarColumnFileWriter(std::function<void(std::string_view)> sink)
    : sink_(std::move(sink)) {
  Prologue prologue{};
  std::memcpy(prologue.magic, kMagic, sizeof kMagic);
  prologue.version = kFormatVersion;
  prologue.byte_order = kByteOrderMark;
  prologue_ = std::string(bytes_of(prologue));
  emit(prologue_);
}

std::uint64_t BarColumnFileWriter::pool_text(std::string_view text) {
  auto [slot, added] = pool_index_.try_emplace(std::string(text), 0);
  if (added) {
    if (pool_.size() + text.size() > UINT32_MAX) throw Error("column file: too many texts");
    slot->second = pack_text(pool_.size(), text.size());
    pool_.append(text);
  }
  return slot->second;
}

namespace {

// The parts of a stock as the writer takes it or as a column file hands it out; run_of gives a
// run as (first row, text).
template <typename Stock, typename RunOf>
BarColumnFileWriter::StockParts parts_of(const Stock& stock, RunOf run_of) {
  BarColumnFileWriter::StockParts parts{stock.days,
                                        {stock.open, stock.high, stock.low, stock.close, stock.volume,
                                         stock.amount, stock.change_pct, stock.turnover},
                                        {},
                                        stock.change};
  const std::array runs{&stock.names, &stock.sources, &stock.imported_at};
  for (std::size_t c = 0; c < runs.size(); ++c) {
    for (const auto& run : *runs[c]) parts.runs[c].push_back(run_of(run));
  }
  return parts;
}

}  // namespace

void BarColumnFileWriter::add(std::string_view code, std::string_view adjustment,
                              const ColumnFileStockData& stock) {
  add_parts(code, adjustment, parts_of(stock, [](const auto& run) {
              return std::pair<std::size_t, std::string_view>(run.first, run.second);
            }));
}

void BarColumnFileWriter::add(std::string_view code, std::string_view adjustment, const ColumnFileStock& stock) {
  add_parts(code, adjustment, parts_of(stock, [](const ColumnTextRun& run) {
              return std::pair<std::size_t, std::string_view>(run.first_row, run.text);
            }));
}

void BarColumnFileWriter::add_parts(std::string_view code, std::string_view adjustment, const StockParts& stock) {
  if (!entries_.empty() && std::pair(code, adjustment) <= std::pair(std::string_view(last_code_),
                                                                    std::string_view(last_adjustment_))) {
    throw Error("column file: stocks must come in ascending order");
  }
  check_stock_shape(stock);
  const std::uint64_t rows = stock.days.size();
  Entry entry{pool_text(code), pool_text(adjustment), 0, static_cast<std::uint32_t>(rows)};
  std::uint64_t total_runs = 0;
  for (std::size_t i = 0; i < kTextColumns; ++i) {
    entry.runs[i] = static_cast<std::uint32_t>(stock.runs[i].size());
    total_runs += entry.runs[i];
  }
  entry.change = stock.change;

  const std::size_t hot_start = hot_parts_.size();
  hot_parts_.resize(hot_start + block_bytes(rows, total_runs), '\0');
  char* out = hot_parts_.data() + hot_start;
  std::memcpy(out, stock.days.data(), rows * sizeof(std::int32_t));
  out += days_bytes(rows);
  for (std::size_t c = 0; c < kHotColumns; ++c) {
    std::memcpy(out, stock.values[c].data(), rows * sizeof(double));
    out += rows * sizeof(double);
  }
  for (const auto& runs : stock.runs) {
    for (const auto& [first_row, text] : runs) {
      const RunRecord record{static_cast<std::uint32_t>(first_row), 0, pool_text(text)};
      std::memcpy(out, &record, sizeof record);
      out += sizeof record;
    }
  }
  const std::size_t cold_start = cold_parts_.size();
  for (std::size_t c = kHotColumns; c < kHotColumns + kColdColumns; ++c) {
    cold_parts_.append(reinterpret_cast<const char*>(stock.values[c].data()), rows * sizeof(double));
  }
  entry.block_offset = hot_start;
  entry.checksum = column_checksum(as_bytes(std::string_view(hot_parts_).substr(hot_start)));
  entry.cold_offset = cold_start;
  entry.cold_checksum = column_checksum(as_bytes(std::string_view(cold_parts_).substr(cold_start)));
  entries_.push_back(entry);
  auto calendar = calendars_.find(adjustment);
  if (calendar == calendars_.end()) calendar = calendars_.emplace(std::string(adjustment), std::vector<std::int32_t>()).first;
  merge_sorted_days(calendar->second, stock.days);
  last_code_ = code;
  last_adjustment_ = adjustment;
  if (hot_parts_.size() >= kSegmentHotBytes) emit_segment();
}

void BarColumnFileWriter::emit_segment() {
  const std::uint64_t cold_base = written_ + hot_parts_.size();
  for (std::size_t i = segment_first_entry_; i < entries_.size(); ++i) {
    entries_[i].block_offset += written_;
    entries_[i].cold_offset += cold_base;
  }
  segment_first_entry_ = entries_.size();
  emit(hot_parts_);
  emit(cold_parts_);
  hot_parts_.clear();
  cold_parts_.clear();
}

void BarColumnFileWriter::finish(const ColumnFileStamp& stamp) {
  emit_segment();
  Trailer trailer{};
  trailer.dataset_version = pool_text(stamp.dataset_version);
  trailer.publications = stamp.publications;
  trailer.pool_offset = written_;
  trailer.pool_bytes = pool_.size();
  pool_.resize(align8(pool_.size()), '\0');
  // The calendars follow the pool and share its share of the checksum.
  trailer.calendar_offset = written_ + pool_.size();
  for (const auto& [adjustment, days] : calendars_) {
    pool_.append(bytes_of(CalendarRecord{pool_index_.at(adjustment), days.size()}));  // pooled by add
    pool_.append(reinterpret_cast<const char*>(days.data()), days.size() * sizeof(std::int32_t));
    pool_.resize(align8(pool_.size()), '\0');
  }
  trailer.directory_offset = written_ + pool_.size();
  trailer.entry_count = entries_.size();

  std::string directory;
  directory.reserve(entries_.size() * sizeof(DirectoryRecord));
  for (const Entry& entry : entries_) {
    DirectoryRecord record{};
    record.code = entry.code;
    record.adjustment = entry.adjustment;
    record.block_offset = entry.block_offset;
    record.rows = entry.rows;
    std::copy(std::begin(entry.runs), std::end(entry.runs), std::begin(record.runs));
    record.checksum = entry.checksum;
    record.cold_offset = entry.cold_offset;
    record.cold_checksum = entry.cold_checksum;
    record.change = entry.change;
    directory.append(bytes_of(record));
  }
  std::memcpy(trailer.magic, kTrailerMagic, sizeof kTrailerMagic);
  trailer.file_bytes = trailer.directory_offset + directory.size() + sizeof(Trailer);
  const std::string_view trailer_prefix = bytes_of(trailer).substr(0, kTrailerCheckedBytes);
  std::uint64_t checksum = 0;
  for (const std::string_view section : {std::string_view(prologue_), std::string_view(pool_),
                                         std::string_view(directory), trailer_prefix}) {
    checksum = combine(checksum, column_checksum(as_bytes(section)));
  }
  trailer.checksum = checksum;
  emit(pool_);
  emit(directory);
  emit(bytes_of(trailer));
  flush();
}

void BarColumnFileWriter::emit(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kWriteBufferBytes) flush();
  if (bytes.size() >= kWriteBufferBytes) {
    sink_(bytes);
  } else {
    buffer_.append(bytes);
  }
  written_ += bytes.size();
}

void BarColumnFileWriter::flush() {
  if (buffer_.empty()) return;
  sink_(buffer_);
  buffer_.clear();
}

// ---- reader ----

namespace {

// Throws unless the trailer places the pool, the calendars and the directory back to back before
// it.
void check_sections(const Trailer& trailer, std::uint64_t size) {
  const std::uint64_t directory_end = size - sizeof(Trailer);
  if (trailer.pool_offset < sizeof(Prologue) || trailer.pool_offset % 8 != 0 ||
      trailer.pool_offset > directory_end || trailer.pool_bytes > directory_end - trailer.pool_offset ||
      trailer.calendar_offset != trailer.pool_offset + align8(trailer.pool_bytes) ||
      trailer.directory_offset < trailer.calendar_offset || trailer.directory_offset % 8 != 0 ||
      trailer.directory_offset > directory_end ||
      trailer.entry_count > (directory_end - trailer.directory_offset) / sizeof(DirectoryRecord) ||
      trailer.directory_offset + trailer.entry_count * sizeof(DirectoryRecord) != directory_end) {
    fail("sections out of place");
  }
}

// The checksum over prologue, pool and calendars, directory and trailer. REQUIRES: check_sections
// passed.
std::uint64_t sections_checksum(std::span<const std::byte> bytes, const Trailer& trailer) {
  const std::uint64_t directory_end = bytes.size() - sizeof(Trailer);
  std::uint64_t checksum = 0;
  const auto section = [&](std::uint64_t from, std::uint64_t to) {
    checksum = combine(checksum, column_checksum(bytes.subspan(from, to - from)));
  };
  section(0, sizeof(Prologue));
  section(trailer.pool_offset, trailer.directory_offset);
  section(trailer.directory_offset, directory_end);
  section(directory_end, directory_end + kTrailerCheckedBytes);
  return checksum;
}

}  // namespace

void reseal_column_file(std::span<std::byte> bytes) {
  if (bytes.size() < sizeof(Prologue) + sizeof(Trailer)) return;
  std::byte* at = bytes.data() + bytes.size() - sizeof(Trailer);
  auto trailer = load<Trailer>(at);
  try {
    check_sections(trailer, bytes.size());
  } catch (const Error&) {
    return;
  }
  trailer.checksum = sections_checksum(bytes, trailer);
  std::memcpy(at, &trailer, sizeof trailer);
}

BarColumnFile::BarColumnFile(std::span<const std::byte> bytes, std::shared_ptr<const void> storage,
                             fs::path origin, const platform::MappedFile* mapped)
    : bytes_(bytes), storage_(std::move(storage)), origin_(std::move(origin)), mapped_(mapped) {}

std::shared_ptr<const BarColumnFile> BarColumnFile::parse(std::span<const std::byte> bytes,
                                                          std::shared_ptr<const void> storage,
                                                          fs::path origin) {
  auto file = std::make_shared<BarColumnFile>(bytes, std::move(storage), std::move(origin), nullptr);
  file->check_and_index();
  return file;
}

std::shared_ptr<const BarColumnFile> BarColumnFile::map(const fs::path& path) {
  std::shared_ptr<const platform::MappedFile> mapped;
  try {
    mapped = platform::MappedFile::open(path);
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::kCorruption) fail(error.what());  // empty or not a file
    throw;
  }
  const std::span<const std::byte> bytes = mapped->bytes();
  const platform::MappedFile* file_access = mapped.get();
  auto file = std::make_shared<BarColumnFile>(bytes, std::move(mapped), path, file_access);
  file->check_and_index();
  return file;
}

std::string_view BarColumnFile::pool_text(std::uint64_t packed) const {
  const std::uint64_t offset = packed & UINT32_MAX;
  const std::uint64_t length = packed >> 32;
  if (offset > pool_bytes_ || length > pool_bytes_ - offset) fail("text outside the pool");
  return {reinterpret_cast<const char*>(bytes_.data() + pool_offset_ + offset), length};
}

BarColumnFile::Entry BarColumnFile::read_entry(std::size_t index, std::uint64_t directory_offset) const {
  const auto record =
      load<DirectoryRecord>(bytes_.data() + directory_offset + index * sizeof(DirectoryRecord));
  Entry entry{pool_text(record.code), pool_text(record.adjustment), record.block_offset, record.rows};
  std::uint64_t total_runs = 0;
  for (std::size_t i = 0; i < kTextColumns; ++i) {
    if (record.runs[i] == 0 || record.runs[i] > record.rows) fail("bad run count");
    entry.runs[i] = record.runs[i];
    total_runs += record.runs[i];
  }
  entry.checksum = record.checksum;
  entry.cold_offset = record.cold_offset;
  entry.cold_checksum = record.cold_checksum;
  entry.change = record.change;
  const auto inside = [this](std::uint64_t offset, std::uint64_t size) {
    return offset % 8 == 0 && offset >= sizeof(Prologue) && offset <= blocks_end_ &&
           size <= blocks_end_ - offset;
  };
  if (!inside(record.block_offset, block_bytes(record.rows, total_runs)) ||
      !inside(record.cold_offset, cold_bytes(record.rows))) {
    fail("block outside the file");
  }
  return entry;
}

void BarColumnFile::check_and_index() {
  if (reinterpret_cast<std::uintptr_t>(bytes_.data()) % 8 != 0) {
    throw Error("column file bytes must be 8-byte aligned");
  }
  const std::uint64_t size = bytes_.size();
  if (size < sizeof(Prologue) + sizeof(Trailer)) fail("too short");
  const auto prologue = load<Prologue>(bytes_.data());
  if (std::memcmp(prologue.magic, kMagic, sizeof kMagic) != 0) fail("not a column file");
  if (prologue.version != kFormatVersion || prologue.byte_order != kByteOrderMark) {
    fail("unknown format version");
  }
  const auto trailer = load<Trailer>(bytes_.data() + size - sizeof(Trailer));
  if (std::memcmp(trailer.magic, kTrailerMagic, sizeof kTrailerMagic) != 0 || trailer.file_bytes != size) {
    fail("truncated or extended");
  }
  check_sections(trailer, size);
  const std::uint64_t checksum = sections_checksum(bytes_, trailer);
  if (checksum != trailer.checksum) fail("checksum mismatch");

  pool_offset_ = trailer.pool_offset;
  pool_bytes_ = trailer.pool_bytes;
  blocks_end_ = trailer.pool_offset;
  stamp_ = {std::string(pool_text(trailer.dataset_version)), trailer.publications};
  entries_.reserve(trailer.entry_count);
  for (std::size_t i = 0; i < trailer.entry_count; ++i) {
    entries_.push_back(read_entry(i, trailer.directory_offset));
    if (i > 0 && std::pair(entries_[i - 1].code, entries_[i - 1].adjustment) >=
                     std::pair(entries_[i].code, entries_[i].adjustment)) {
      fail("directory out of order");
    }
  }
  index_calendars(trailer.calendar_offset, trailer.directory_offset);
  block_states_ = std::make_unique<std::atomic<std::uint8_t>[]>(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) block_states_[i].store(kUnchecked);
}

void BarColumnFile::index_calendars(std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    if (to - from < sizeof(CalendarRecord)) fail("calendar out of place");
    const auto record = load<CalendarRecord>(bytes_.data() + from);
    from += sizeof(CalendarRecord);
    if (record.days == 0 || record.days > (to - from) / sizeof(std::int32_t)) fail("calendar out of place");
    const std::span days(reinterpret_cast<const std::int32_t*>(bytes_.data() + from), record.days);
    from += days_bytes(record.days);
    const std::string_view adjustment = pool_text(record.adjustment);
    if (!ascends_strictly(days) || (!calendars_.empty() && calendars_.back().first >= adjustment)) {
      fail("calendar out of order");
    }
    calendars_.emplace_back(adjustment, days);
  }
  // One calendar for each adjustment of the directory, and no other.
  std::vector<std::string_view> adjustments;
  for (const Entry& entry : entries_) adjustments.push_back(entry.adjustment);
  std::sort(adjustments.begin(), adjustments.end());
  adjustments.erase(std::unique(adjustments.begin(), adjustments.end()), adjustments.end());
  if (!std::equal(adjustments.begin(), adjustments.end(), calendars_.begin(), calendars_.end(),
                  [](std::string_view adjustment, const auto& calendar) { return adjustment == calendar.first; })) {
    fail("calendars do not match the directory");
  }
}

std::span<const std::int32_t> BarColumnFile::calendar(std::string_view adjustment) const {
  const auto found = std::lower_bound(calendars_.begin(), calendars_.end(), adjustment,
                                      [](const auto& calendar, std::string_view key) { return calendar.first < key; });
  return found != calendars_.end() && found->first == adjustment ? found->second : std::span<const std::int32_t>();
}

std::vector<std::pair<std::string_view, std::string_view>> BarColumnFile::keys() const {
  std::vector<std::pair<std::string_view, std::string_view>> keys;
  keys.reserve(entries_.size());
  for (const Entry& entry : entries_) keys.emplace_back(entry.code, entry.adjustment);
  return keys;
}

std::uint64_t BarColumnFile::hot_bytes(const Entry& entry) {
  return block_bytes(entry.rows, std::uint64_t{entry.runs[0]} + entry.runs[1] + entry.runs[2]);
}

ColumnFileStock BarColumnFile::columns_of(const Entry& entry, std::span<const std::byte> hot) const {
  const std::byte* block = hot.data();
  const std::size_t rows = entry.rows;
  ColumnFileStock stock;
  stock.days = {reinterpret_cast<const std::int32_t*>(block), rows};
  const auto lay_out = [rows](const std::byte* at, std::initializer_list<std::span<const double>*> spans) {
    for (std::span<const double>* span : spans) {
      *span = {reinterpret_cast<const double*>(at), rows};
      at += rows * sizeof(double);
    }
    return at;
  };
  const std::byte* record =
      lay_out(block + days_bytes(rows), {&stock.open, &stock.high, &stock.low, &stock.close, &stock.volume});
  lay_out(bytes_.data() + entry.cold_offset, {&stock.amount, &stock.change_pct, &stock.turnover});
  std::vector<ColumnTextRun>* run_columns[kTextColumns] = {&stock.names, &stock.sources,
                                                            &stock.imported_at};
  for (std::size_t c = 0; c < kTextColumns; ++c) {
    std::vector<ColumnTextRun>& runs = *run_columns[c];
    runs.reserve(entry.runs[c]);
    for (std::size_t i = 0; i < entry.runs[c]; ++i, record += sizeof(RunRecord)) {
      const auto run = load<RunRecord>(record);
      const bool in_order = runs.empty() ? run.first_row == 0
                                         : run.first_row > runs.back().first_row && run.first_row < rows;
      if (!in_order) fail("text runs out of order");
      runs.push_back({run.first_row, pool_text(run.text)});
    }
  }
  stock.change = entry.change;
  stock.storage = shared_from_this();
  return stock;
}

ColumnFileStock BarColumnFile::copied_columns_of(const Entry& entry) const {
  platform::ColumnBlock copy = platform::allocate_column_block(hot_bytes(entry) / sizeof(double));
  const std::span<std::byte> hot = std::as_writable_bytes(copy.values);
  if (!mapped_->read_at(hot, entry.block_offset)) fail("cannot read the block of " + std::string(entry.code));
  ColumnFileStock stock = columns_of(entry, hot);
  stock.storage = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<const void>>>(
      std::move(copy.keeper), std::move(stock.storage));
  return stock;
}

bool BarColumnFile::check_block(const Entry& entry, std::span<const std::byte> hot,
                                const ColumnFileStock& stock) const {
  return column_checksum(hot) == entry.checksum && cold_part_matches(entry) && ascends_strictly(stock.days);
}

bool BarColumnFile::cold_part_matches(const Entry& entry) const {
  const std::size_t size = cold_bytes(entry.rows);
  if (mapped_ == nullptr) return column_checksum(bytes_.subspan(entry.cold_offset, size)) == entry.cold_checksum;
  // Checked from a copy, so that checking does not map the cold columns into the process: a run
  // that never reads them then never holds them.
  const auto copy = std::make_unique_for_overwrite<std::uint64_t[]>(size / sizeof(std::uint64_t));
  const std::span<std::byte> bytes = std::as_writable_bytes(std::span(copy.get(), size / sizeof(std::uint64_t)));
  return mapped_->read_at(bytes, entry.cold_offset) && column_checksum(bytes) == entry.cold_checksum;
}

void BarColumnFile::mark_damaged(std::string_view detail) const {
  if (!damaged_.exchange(true)) {
    log::warning("[QUANT] column store damaged, rebuilding it from the database: " + origin_.string() +
                 ": " + std::string(detail));
  }
}

std::uint64_t BarColumnFile::row_count() const {
  std::uint64_t rows = 0;
  for (const Entry& entry : entries_) rows += entry.rows;
  return rows;
}

std::optional<ColumnFileStock> BarColumnFile::find(std::string_view code, std::string_view adjustment) const {
  return look_up(code, adjustment, false);
}

std::optional<ColumnFileStock> BarColumnFile::read(std::string_view code, std::string_view adjustment) const {
  return look_up(code, adjustment, mapped_ != nullptr);
}

std::optional<ColumnFileStock> BarColumnFile::look_up(std::string_view code, std::string_view adjustment,
                                                      bool copy) const {
  const auto key = std::pair(code, adjustment);
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& entry, const auto& k) {
    return std::pair(entry.code, entry.adjustment) < k;
  });
  if (found == entries_.end() || found->code != code || found->adjustment != adjustment) return std::nullopt;
  std::atomic<std::uint8_t>& state = block_states_[static_cast<std::size_t>(found - entries_.begin())];
  if (state.load() == kFaulty) return std::nullopt;
  try {
    const std::span<const std::byte> mapped_hot = bytes_.subspan(found->block_offset, hot_bytes(*found));
    ColumnFileStock stock = copy ? copied_columns_of(*found) : columns_of(*found, mapped_hot);
    if (state.load() == kUnchecked) {
      const std::span<const std::byte> hot = {reinterpret_cast<const std::byte*>(stock.days.data()), mapped_hot.size()};
      if (!check_block(*found, hot, stock)) fail("block of " + std::string(code) + " checksum mismatch");
      state.store(kSound);
    }
    return stock;
  } catch (const Error& error) {
    state.store(kFaulty);
    mark_damaged(error.what());
    return std::nullopt;
  }
}

}  // namespace quorvane::quant::warehouse
