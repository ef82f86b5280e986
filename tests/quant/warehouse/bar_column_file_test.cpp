#include "quant/warehouse/bar_column_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::warehouse {
namespace {

// A stock's columns built from a seed: every value distinct, names and sources changing mid-way.
ColumnFileStockData sample_stock(int seed, std::size_t rows) {
  ColumnFileStockData stock;
  for (std::size_t row = 0; row < rows; ++row) {
    stock.days.push_back(19000 + static_cast<std::int32_t>(row * 2 + seed % 2));
    const double base = seed * 1000.0 + static_cast<double>(row);
    int column = 0;
    for (auto* values : {&stock.open, &stock.high, &stock.low, &stock.close, &stock.volume,
                         &stock.amount, &stock.change_pct, &stock.turnover}) {
      values->push_back(base + 0.125 * ++column);
    }
    ColumnFileStockData::add_text(stock.names, row, row < rows / 2 ? "平安银行" : "平安银行 (新)");
    ColumnFileStockData::add_text(stock.sources, row, "desktop");
    ColumnFileStockData::add_text(stock.imported_at, row, row % 3 == 0 ? "2024-06-01T10:00:00" : "2024-06-02T10:00:00");
  }
  return stock;
}

struct Sample {
  std::string code, adjustment;
  ColumnFileStockData data;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> stocks = {
      {"000001", "hfq", sample_stock(1, 7)},
      {"000001", "qfq", sample_stock(2, 5)},
      {"600000", "qfq", sample_stock(3, 1)},
  };
  return stocks;
}

const ColumnFileStamp kStamp{"cn-daily-local-20240601-100000-a1b2c3", 42};

// The bytes of a column file holding the samples, in 8-byte aligned storage.
std::shared_ptr<std::vector<std::uint64_t>> sample_file() {
  std::string bytes;
  BarColumnFileWriter writer([&bytes](std::string_view part) { bytes.append(part); });
  for (const Sample& sample : samples()) writer.add(sample.code, sample.adjustment, sample.data);
  writer.finish(kStamp);
  auto words = std::make_shared<std::vector<std::uint64_t>>((bytes.size() + 7) / 8);
  std::memcpy(words->data(), bytes.data(), bytes.size());
  EXPECT_EQ(bytes.size() % 8, 0u);
  return words;
}

std::shared_ptr<const BarColumnFile> parse_words(std::shared_ptr<std::vector<std::uint64_t>> words,
                                                 std::size_t bytes) {
  const std::span<const std::byte> span(reinterpret_cast<const std::byte*>(words->data()), bytes);
  return BarColumnFile::parse(span, std::move(words));
}

// Each alteration of the sound file's bytes from offset on, with the checksum made to match, is
// refused as damage.
void expect_each_refused_once_resealed(
    const std::shared_ptr<std::vector<std::uint64_t>>& sound,
    std::span<const std::pair<const char*, std::function<void(unsigned char*)>>> cases, std::size_t offset = 0) {
  for (const auto& [name, alter] : cases) {
    SCOPED_TRACE(name);
    auto words = std::make_shared<std::vector<std::uint64_t>>(*sound);
    alter(reinterpret_cast<unsigned char*>(words->data()) + offset);
    reseal_column_file(std::as_writable_bytes(std::span(*words)));
    try {
      parse_words(words, sound->size() * 8);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kCorruption) << error.what();
    }
  }
}

std::vector<std::string> texts_by_row(const std::vector<ColumnTextRun>& runs, std::size_t rows) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t end = i + 1 < runs.size() ? runs[i + 1].first_row : rows;
    for (std::size_t row = runs[i].first_row; row < end; ++row) texts.emplace_back(runs[i].text);
  }
  return texts;
}

std::vector<std::string> texts_by_row(const ColumnFileStockData::TextRuns& runs, std::size_t rows) {
  std::vector<ColumnTextRun> views;
  for (const auto& [first, text] : runs) views.push_back({first, text});
  return texts_by_row(views, rows);
}

void expect_same_stock(const ColumnFileStock& read, const ColumnFileStockData& written) {
  const std::size_t rows = written.days.size();
  ASSERT_EQ(read.size(), rows);
  EXPECT_EQ(std::vector<std::int32_t>(read.days.begin(), read.days.end()), written.days);
  const std::pair<std::span<const double>, const std::vector<double>*> columns[] = {
      {read.open, &written.open},     {read.high, &written.high},     {read.low, &written.low},
      {read.close, &written.close},   {read.volume, &written.volume}, {read.amount, &written.amount},
      {read.change_pct, &written.change_pct}, {read.turnover, &written.turnover}};
  for (const auto& [span, values] : columns) {
    EXPECT_EQ(std::vector<double>(span.begin(), span.end()), *values);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(span.data()) % 8, 0u);
  }
  EXPECT_EQ(texts_by_row(read.names, rows), texts_by_row(written.names, rows));
  EXPECT_EQ(texts_by_row(read.sources, rows), texts_by_row(written.sources, rows));
  EXPECT_EQ(texts_by_row(read.imported_at, rows), texts_by_row(written.imported_at, rows));
}

TEST(BarColumnFile, ReadsBackEveryColumnInPlaceAndOutlivesItsHolder) {
  auto words = sample_file();
  const std::size_t bytes = words->size() * 8;
  std::optional<ColumnFileStock> kept;
  {
    const auto file = parse_words(words, bytes);
    EXPECT_EQ(file->stamp(), kStamp);
    ASSERT_EQ(file->stock_count(), samples().size());
    for (std::size_t i = 0; i < samples().size(); ++i) {
      SCOPED_TRACE(samples()[i].code + " " + samples()[i].adjustment);
      EXPECT_EQ(file->keys()[i], std::pair(std::string_view(samples()[i].code),
                                           std::string_view(samples()[i].adjustment)));
      const auto stock = file->find(samples()[i].code, samples()[i].adjustment);
      ASSERT_TRUE(stock);
      expect_same_stock(*stock, samples()[i].data);
    }
    for (const auto& [code, adjustment] : {std::pair("000001", "none"), {"600000", "hfq"}, {"000002", "qfq"}, {"", ""}}) {
      EXPECT_FALSE(file->find(code, adjustment)) << code << " " << adjustment;
    }
    EXPECT_FALSE(file->damaged());
    kept = file->find("000001", "qfq");
  }
  words.reset();  // the view alone keeps the bytes alive
  expect_same_stock(*kept, samples()[1].data);
}

// The writer lays stocks out in segments of a few MiB: offsets stay right across them.
TEST(BarColumnFile, StocksOfSeveralSegmentsReadBack) {
  std::vector<Sample> stocks;
  for (int seed = 0; seed < 5; ++seed) stocks.push_back({"60000" + std::to_string(seed), "qfq", sample_stock(seed, 40000)});
  std::string bytes;
  BarColumnFileWriter writer([&bytes](std::string_view part) { bytes.append(part); });
  for (const Sample& stock : stocks) writer.add(stock.code, stock.adjustment, stock.data);
  writer.finish(kStamp);
  auto words = std::make_shared<std::vector<std::uint64_t>>(bytes.size() / 8);
  std::memcpy(words->data(), bytes.data(), bytes.size());
  const auto file = parse_words(words, bytes.size());
  for (const Sample& stock : stocks) {
    SCOPED_TRACE(stock.code);
    const auto found = file->find(stock.code, stock.adjustment);
    ASSERT_TRUE(found);
    expect_same_stock(*found, stock.data);
  }
  EXPECT_FALSE(file->damaged());
}

TEST(BarColumnFile, WriterRefusesStocksThatBreakItsContract) {
  const std::pair<const char*, std::function<void(BarColumnFileWriter&)>> cases[] = {
      {"descending keys",
       [](BarColumnFileWriter& writer) {
         writer.add("600000", "qfq", sample_stock(1, 3));
         writer.add("000001", "qfq", sample_stock(1, 3));
       }},
      {"the same key twice",
       [](BarColumnFileWriter& writer) {
         writer.add("600000", "qfq", sample_stock(1, 3));
         writer.add("600000", "qfq", sample_stock(1, 3));
       }},
      {"no rows", [](BarColumnFileWriter& writer) { writer.add("600000", "qfq", ColumnFileStockData{}); }},
      {"a short column",
       [](BarColumnFileWriter& writer) {
         auto stock = sample_stock(1, 3);
         stock.turnover.pop_back();
         writer.add("600000", "qfq", stock);
       }},
      {"a repeated day",
       [](BarColumnFileWriter& writer) {
         auto stock = sample_stock(1, 3);
         stock.days[2] = stock.days[1];
         writer.add("600000", "qfq", stock);
       }},
      {"runs not from row 0",
       [](BarColumnFileWriter& writer) {
         auto stock = sample_stock(1, 3);
         stock.sources[0].first = 1;
         writer.add("600000", "qfq", stock);
       }},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    BarColumnFileWriter writer([](std::string_view) {});
    EXPECT_THROW(body(writer), Error);
  }
}

// Every single-bit flip anywhere in the file is caught: by the checks at opening (prologue,
// pool, directory, trailer) or by the block's own check the first time it is asked for.
TEST(BarColumnFile, EveryBitFlipIsDetectedAndNoReadLeavesTheBytes) {
  const auto sound = sample_file();
  const std::size_t bytes = sound->size() * 8;
  for (std::size_t at = 0; at < bytes; ++at) {
    for (const int bit : {0, 5}) {
      auto words = std::make_shared<std::vector<std::uint64_t>>(*sound);
      reinterpret_cast<unsigned char*>(words->data())[at] ^= static_cast<unsigned char>(1u << bit);
      std::shared_ptr<const BarColumnFile> file;
      try {
        file = parse_words(words, bytes);
      } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::kCorruption);
        continue;
      }
      for (const Sample& sample : samples()) file->find(sample.code, sample.adjustment);
      EXPECT_TRUE(file->damaged()) << "flip at byte " << at << " bit " << bit;
    }
  }
}

// Directory entries are checked for themselves, not only through the checksum.
TEST(BarColumnFile, DirectoryEntriesOutOfBoundsAreRefusedEvenWithAMatchingChecksum) {
  const auto sound = sample_file();
  const std::size_t bytes = sound->size() * 8;
  const std::size_t directory = bytes - 80 - samples().size() * 72;
  const std::pair<const char*, std::function<void(unsigned char*)>> cases[] = {
      {"block past the pool", [](unsigned char* entry) { entry[16 + 2] = 0x10; }},
      {"block not aligned", [](unsigned char* entry) { entry[16] |= 0x04; }},
      {"more rows than the block holds", [](unsigned char* entry) { entry[24 + 1] = 0x40; }},
      {"cold columns past the pool", [](unsigned char* entry) { entry[48 + 2] = 0x10; }},
      {"cold columns not aligned", [](unsigned char* entry) { entry[48] |= 0x04; }},
      {"no runs", [](unsigned char* entry) { std::memset(entry + 28, 0, 4); }},
      {"code outside the pool", [](unsigned char* entry) { entry[7] = 0x7F; }},
      {"entries out of order", [](unsigned char* entry) { std::swap_ranges(entry, entry + 16, entry + 72); }},
  };
  expect_each_refused_once_resealed(sound, cases, directory);
}

// Each adjustment's calendar is the union of its stocks' days, read without any block; it is
// checked for itself behind the checksum, like the directory.
TEST(BarColumnFile, CalendarsHoldEveryDayOfTheirStocksAndAreCheckedForThemselves) {
  const auto sound = sample_file();
  const std::size_t bytes = sound->size() * 8;
  const auto file = parse_words(sound, bytes);
  const auto days = [&](const char* adjustment) {
    const std::span<const std::int32_t> calendar = file->calendar(adjustment);
    return std::vector<std::int32_t>(calendar.begin(), calendar.end());
  };
  EXPECT_EQ(days("hfq"), (std::vector<std::int32_t>{19001, 19003, 19005, 19007, 19009, 19011, 19013}));
  EXPECT_EQ(days("qfq"), (std::vector<std::int32_t>{19000, 19001, 19002, 19004, 19006, 19008}));
  EXPECT_TRUE(days("none").empty());
  EXPECT_FALSE(file->damaged());  // no block was read

  const auto word_at = [&](std::size_t offset) {
    std::uint64_t word = 0;
    std::memcpy(&word, reinterpret_cast<const char*>(sound->data()) + offset, 8);
    return word;
  };
  const std::size_t trailer = bytes - 80;
  const std::size_t hfq = word_at(trailer + 64);  // hfq's record, then qfq's after 16 + 32 bytes
  const std::size_t qfq = hfq + 48;
  const std::uint64_t stamp_text = word_at(trailer + 56);
  const std::pair<const char*, std::function<void(unsigned char*)>> cases[] = {
      {"days out of order", [&](unsigned char* at) { std::swap_ranges(at + hfq + 16, at + hfq + 20, at + hfq + 20); }},
      {"more days than the section holds", [&](unsigned char* at) { at[qfq + 8] = 7; }},
      {"no days", [&](unsigned char* at) { at[qfq + 8] = 0; }},
      {"adjustments out of order", [&](unsigned char* at) { std::swap_ranges(at + hfq, at + hfq + 8, at + qfq); }},
      {"an adjustment of the directory without a calendar",
       [&](unsigned char* at) { std::memcpy(at + hfq, &stamp_text, 8); }},
  };
  expect_each_refused_once_resealed(sound, cases);
}

TEST(BarColumnFile, ShortExtendedOrForeignBytesAreRefused) {
  const auto sound = sample_file();
  const std::size_t bytes = sound->size() * 8;
  const std::size_t lengths[] = {0, 8, 16, 95, 96, bytes / 2, bytes - 8, bytes - 1};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    EXPECT_THROW(parse_words(std::make_shared<std::vector<std::uint64_t>>(*sound), length), Error);
  }
  auto longer = std::make_shared<std::vector<std::uint64_t>>(*sound);
  longer->push_back(0);
  EXPECT_THROW(parse_words(longer, bytes + 8), Error);
  auto foreign = std::make_shared<std::vector<std::uint64_t>>(64, 0x3130303030303630ULL);
  EXPECT_THROW(parse_words(foreign, 512), Error);
}

TEST(BarColumnFile, DayNumbersReadBackAsTheirExactText) {
  const std::pair<const char*, std::int32_t> days[] = {
      {"1970-01-01", 0}, {"1969-12-31", -1}, {"2024-02-29", 19782}, {"2000-03-01", 11017}};
  for (const auto& [text, number] : days) {
    EXPECT_EQ(day_number(text), number) << text;
    EXPECT_EQ(date_text(number), text);
  }
  for (const char* text : {"2023-02-29", "2024-13-01", "2024-1-05", "2024/01/05", "2024-01-05 ", "20240105",
                           "", "2024-01-0x", "+024-01-05"}) {
    EXPECT_FALSE(day_number(text)) << text;
  }
}

}  // namespace
}  // namespace quorvane::quant::warehouse
