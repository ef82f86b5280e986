// Daily-bar files in every layout read, from hand-written samples under tests/fixtures/bar_files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/error.h"
#include "quant/warehouse/bar_file_layouts.h"
#include "quant/warehouse/bar_file_text.h"

namespace quorvane::quant::warehouse {
namespace {

const std::filesystem::path kSamples = std::filesystem::path(QUORVANE_TEST_FIXTURES) / "bar_files";

// Reads in binary mode so that GBK bytes, byte-order marks and line ends reach the reader as they
// are on disk. A name that does not open gives an empty string, which the reader refuses as an
// empty file.
std::string sample(const std::string& name) {
  std::ifstream in(kSamples / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the text of the Error, or an empty string when the file is read. Exceptions of other types
// pass through and fail the test.
std::string failure_of(std::string_view bytes, std::string_view file_name = "") {
  try {
    read_bar_file(bytes, file_name);
    return "";
  } catch (const Error& error) {
    return error.what();
  }
}

// What one sample must yield. Accepted and refused rows are counted apart, and an empty
// first_refusal skips the check on the message.
struct LayoutCase {
  std::string file;
  std::string layout, code, name, adjustment;
  std::size_t bars;
  DailyBar first;  // the first bar in file order, in the warehouse's units
  long long refused_rows;
  std::string first_refusal;  // "line N: reason"
};

TEST(BarFileLayouts, ReadsEverySampleIntoTheWarehouseUnits) {
  // Expected values are after conversion: 12345600 shares become 123456 lots of 100, and
  // 1057840.512 thousand yuan become 1057840512.0.
  const std::vector<LayoutCase> cases = {
      // Volume already in lots; a row with high below close and a cell that is no number.
      {"cn_columns.csv", "cn-columns", "600000", "", "", 2,
       {"2024-01-02", 6.58, 6.65, 6.55, 6.62, 412345, 272817340.0, 0.61, 0.14}, 2,
       "line 4: OHLC logical error"},
      // Newest first, dates as YYYYMMDD, amount in thousands of yuan.
      {"ts_code.csv", "ts-code", "000001", "", "", 3,
       {"2024-01-04", 9.19, 9.25, 9.13, 9.2, 1150402.33, 1057840512.0, -0.1086, 0.0}, 0, ""},
      // Volume in shares; the suspended day is left out; the adjustment flag says unadjusted.
      {"dot_code.csv", "dot-code", "300750", "", "none", 2,
       {"2024-01-02", 165.0, 166.58, 160.0, 161.03, 123456, 2005432100.0, -2.5242, 0.2812}, 1,
       "line 3: suspended (tradestatus 0)"},
      // GBK text with a title line, tabs and a closing source line; volume in shares.
      {"SH#601318.txt", "terminal-export", "601318", "中国平安", "hfq", 3,
       {"2024-01-02", 40.1, 40.35, 39.8, 40.02, 512345, 2051234567.0, 0.0, 0.0}, 0, ""},
      {"english.csv", "english", "", "", "", 2,
       {"2024-01-02", 10, 10.5, 9.5, 10.2, 1000, 10200, 1.5, 0.3}, 0, ""},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.file);
    const BarFile file = read_bar_file(sample(c.file), c.file);
    EXPECT_EQ(file.layout, c.layout);
    EXPECT_EQ(file.code, c.code);
    EXPECT_EQ(file.name, c.name);
    EXPECT_EQ(file.adjustment, c.adjustment);
    // Stops here on a wrong count, because front() on an empty list is undefined.
    ASSERT_EQ(file.bars.size(), c.bars);
    const DailyBar& bar = file.bars.front();
    EXPECT_EQ(bar.date, c.first.date);
    // Prices and amounts are compared exactly, so a unit conversion has to land on the same double
    // as the literal.
    EXPECT_EQ(bar.open, c.first.open);
    EXPECT_EQ(bar.high, c.first.high);
    EXPECT_EQ(bar.low, c.first.low);
    EXPECT_EQ(bar.close, c.first.close);
    EXPECT_EQ(bar.volume, c.first.volume);
    EXPECT_EQ(bar.amount, c.first.amount);
    EXPECT_EQ(bar.change_pct, c.first.change_pct);
    EXPECT_EQ(bar.turnover, c.first.turnover);
    EXPECT_EQ(file.refused_rows, c.refused_rows);
    if (!c.first_refusal.empty()) {
      ASSERT_FALSE(file.refusals.empty());
      EXPECT_EQ("line " + std::to_string(file.refusals[0].line) + ": " + file.refusals[0].reason,
                c.first_refusal);
    }
  }
  // Refusals keep file order, and the reason quotes the column under the name it has in the file's
  // own header.
  const BarFile cn = read_bar_file(sample("cn_columns.csv"));
  ASSERT_EQ(cn.refusals.size(), 2u);
  EXPECT_EQ(cn.refusals[1].line, 5u);
  EXPECT_EQ(cn.refusals[1].reason, "收盘 is not a number: abc");
}

TEST(BarFileLayouts, TakesTheCodeFromTheFileNameWhenTheFileHasNone) {
  const std::string english = sample("english.csv");
  // The six digits are found behind a market prefix, before a suffix, after a hash sign, and
  // between a directory and a stock name.
  for (const char* name : {"600000.csv", "sh600000.csv", "600000.SH.txt", "SH#600000.txt",
                           "/data/bars/600000_浦发银行.csv"}) {
    EXPECT_EQ(read_bar_file(english, name).code, "600000") << name;
  }
  EXPECT_EQ(read_bar_file(english, "bars.csv").code, "");
  // A code column beats the file name.
  EXPECT_EQ(read_bar_file(sample("ts_code.csv"), "600000.csv").code, "000001");
}

TEST(BarFileLayouts, RefusesWhatItCannotReadWithAClearMessage) {
  EXPECT_EQ(failure_of(""), "the file is empty");
  // A byte-order mark, blanks and empty lines hold no record, so this counts as empty too.
  EXPECT_EQ(failure_of("\xEF\xBB\xBF \r\n\r\n"), "the file is empty");

  // Valid text with unknown column names: the message has to quote the header and list the layouts
  // that would have been accepted.
  const std::string unknown = failure_of("Datum;Eröffnung;Hoch\n2024-01-02;1;2\n");
  EXPECT_NE(unknown.find("unrecognised header (columns: Datum;Eröffnung;Hoch)"), std::string::npos)
      << unknown;
  for (const char* layout : {"cn-columns", "ts-code", "dot-code", "terminal-export", "english"}) {
    EXPECT_NE(unknown.find(layout), std::string::npos) << layout;
  }
  // A Chinese header without a title line or a column that tells the volume unit.
  EXPECT_NE(failure_of("日期,开盘,最高,最低,收盘,成交量,成交额\n").find("unrecognised header"),
            std::string::npos);

  // 0x81 cannot begin a UTF-8 character, and as a GBK lead byte it cannot be followed by 0x20, so
  // both decodings fail.
  EXPECT_NE(failure_of("\x81\x20\xFF\xFF").find("neither UTF-8 nor GBK"), std::string::npos);
  // The column names fit daily bars, so the period in the title line alone causes the refusal.
  EXPECT_EQ(failure_of("600000 浦发银行 周线 前复权\n日期,开盘,最高,最低,收盘,成交量,成交额\n"),
            "not daily bars: 周线");
}

TEST(BarFileLayouts, RefusesRowsOfAnotherStockAndShortRows) {
  const BarFile file = read_bar_file(
      "ts_code,trade_date,open,high,low,close,vol,amount\n"
      "600000.SH,20240102,10,11,9,10,1,1\n"
      "000001.SZ,20240103,10,11,9,10,1,1\n"
      "600000.SH,20240104\n"
      "\"600000.SH\",\"20240105\",\"10\",\"11\",\"9\",\"10\",\"1\",\"1\"\n");
  EXPECT_EQ(file.code, "600000");
  EXPECT_EQ(file.bars.size(), 2u);
  ASSERT_EQ(file.refusals.size(), 2u);
  EXPECT_EQ(file.refusals[0].line, 3u);
  EXPECT_EQ(file.refusals[0].reason, "row of another stock: 000001");
  // A short row does not abort the file: its absent prices fail the price check and only that row
  // is lost.
  EXPECT_EQ(file.refusals[1].reason, "non-positive OHLC");
}

TEST(BarFileText, QuotedFieldsKeepSeparatorsAndLineNumbersFollowThem) {
  const std::string text = "a,\"b,\"\"c\"\"\nd\",e\n\n  \nf\tg\n";
  RecordReader records(text);
  std::vector<std::string> fields;
  // Sniffing consumes nothing: the following next() still returns the whole record.
  ASSERT_EQ(records.sniff_separator(), FieldSeparator::kComma);
  ASSERT_TRUE(records.next(FieldSeparator::kComma, fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"a", "b,\"c\"\nd", "e"}));
  // For a record spread over several lines, line() tells where it began.
  EXPECT_EQ(records.line(), 1u);
  // A second sniff judges the record that comes next, past the blank lines, so the answer changes
  // from comma to tab.
  ASSERT_EQ(records.sniff_separator(), FieldSeparator::kTab);
  ASSERT_TRUE(records.next(FieldSeparator::kTab, fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"f", "g"}));
  EXPECT_EQ(records.line(), 5u);
  EXPECT_FALSE(records.next(FieldSeparator::kTab, fields));
}

}  // namespace
}  // namespace quorvane::quant::warehouse
