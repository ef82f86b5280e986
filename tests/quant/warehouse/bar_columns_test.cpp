/*
 * Tests the conversion between date texts and day numbers, and the columns of one stock's bars,
 * whose days are such numbers. The warehouse tests import rows, read them through both
 * stock_bar_columns and load_bars, and compare the two as JSON, so the row-wise database read is
 * the reference. A text that is no valid date converts to no value, and reading such a date into
 * columns throws an Error instead of dropping the row.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/warehouse_fixture.h"

namespace quorvane::quant::warehouse {
namespace {

using BarColumnsTest = WarehouseTest;

// Every row of the columns, as whole stored rows.
std::vector<Json> column_rows(const BarColumns& bars) {
  std::vector<Json> rows;
  for (std::size_t i = 0; i < bars.size(); ++i) rows.push_back(bars.row(i).to_json());
  return rows;
}

// An empty start or end leaves that side open, so the defaults return the whole stock.
std::vector<Json> stored_rows(const db::Connection& connection, const std::string& code,
                              const std::string& adjustment, std::string_view start = "",
                              std::string_view end = "") {
  std::vector<Json> rows;
  for (const StoredBar& bar : load_bars(connection, code, start, end, adjustment)) {
    rows.push_back(bar.to_json());
  }
  return rows;
}

TEST(DayNumber, RoundTripsOverATableOfDates) {
  // Day 0 is 1970-01-01 and earlier dates are negative. For example 1972-02-29 is 730 days for two
  // years, 31 for January and 28 more, which makes 789. The rows around February cover 2000, a
  // leap year, and 1900 and 2100, which are not.
  const struct {
    const char* date;
    std::int32_t day;
  } cases[] = {
      {"1970-01-01", 0},       {"1970-01-02", 1},      {"1969-12-31", -1},
      {"1972-02-29", 789},     {"2000-02-29", 11016},  {"2000-03-01", 11017},
      {"1900-03-01", -25508},  {"2024-12-31", 20088},  {"0001-01-01", -719162},
      {"9999-12-31", 2932896}, {"2100-03-01", 47541},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(day_number(c.date), c.day) << c.date;
    EXPECT_EQ(date_text(c.day), c.date) << c.day;
  }
  // These are refused with no value and without a throw. Year 0000 is out of range although its
  // form is right, and one missing zero or one trailing space is enough to refuse a text.
  for (const char* bad : {"2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
                          "0000-01-01", "2024-1-05", "2024/01/05", "2024-01-05 ", "",
                          "abcd-ef-gh"}) {
    EXPECT_EQ(day_number(bad), std::nullopt) << bad;
  }
  // Every day of four centuries comes back as itself.
  for (std::int32_t day = -25567; day < 120000; ++day) {
    ASSERT_EQ(day_number(date_text(day)), day) << day;
  }
}

TEST(DayNumberReader, AnswersAsDayNumberForEveryDateOfASequence) {
  // Dates of one month after each other, with the texts that only look like that month.
  const std::vector<std::string> sequence = {
      "2024-02-01", "2024-02-29", "2024-02-30", "2024-02-00", "2024-02-1x", "2024-02-2",
      "2024-02-03 ", "2024-02-28", "2023-02-28", "2023-02-29", "2024-02-29", "2024-03-01",
      "2024-03-31", "2024-03-32", "bogus", "2024-03-15", "0000-01-01", "0000-01-02",
      "2024-04-31", "2024-04-30", "2024/04/29", "2024-04-29"};
  // One reader takes the whole list, so anything it kept from the previous date would show:
  // 2024-02-30 follows the valid 2024-02-29, and 2024-03-15 must still be read after "bogus".
  DayNumberReader reader;
  for (const std::string& date : sequence) EXPECT_EQ(reader.read(date), day_number(date)) << date;
  // Every day of four centuries, in order.
  DayNumberReader ascending;
  for (std::int32_t day = -25567; day < 120000; ++day) {
    ASSERT_EQ(ascending.read(date_text(day)), day) << day;
  }
}

TEST_F(BarColumnsTest, ColumnsEqualTheStoredRowsAfterImportReimportAndDeletion) {
  const std::vector<std::string> dates = weekdays("2023-12-25", 40);
  import_daily_bars(connection(), paths_, "600000", "旧名", bar_rows(dates, 10.0), "a", "qfq");
  // The end is exclusive, so this replaces rows 10 to 19. The rows around them keep their first
  // name and source, which is why row 20 answers "a" again.
  import_daily_bars(connection(), paths_, "600000", "新名",
                    bar_rows({dates.begin() + 10, dates.begin() + 20}, 12.0), "b", "qfq");
  import_daily_bars(connection(), paths_, "600000", "后名", bar_rows({dates.back()}, 13.0), "c",
                    "qfq");
  import_daily_bars(connection(), paths_, "600000", "复权", bar_rows(dates, 20.0), "d", "hfq");
  const db::Connection db = connection();
  const BarColumns qfq = stock_bar_columns(db, "600000", "qfq");
  ASSERT_EQ(qfq.size(), 40u);
  EXPECT_EQ(column_rows(qfq), stored_rows(db, "600000", "qfq"));
  EXPECT_EQ(column_rows(stock_bar_columns(db, "600000", "hfq")), stored_rows(db, "600000", "hfq"));
  // The names change where the imports overlap: runs of 旧名, 新名, 旧名, 后名.
  EXPECT_EQ(qfq.name(9), "旧名");
  EXPECT_EQ(qfq.name(10), "新名");
  EXPECT_EQ(qfq.name(19), "新名");
  EXPECT_EQ(qfq.source(20), "a");
  EXPECT_EQ(qfq.name(38), "旧名");
  EXPECT_EQ(qfq.name(39), "后名");

  delete_stock_bars(db, paths_, "600000", "qfq");
  // A deletion takes one adjustment of a code and leaves the other, and a stock without rows gives
  // empty columns, not an error.
  EXPECT_TRUE(stock_bar_columns(db, "600000", "qfq").empty());
  EXPECT_EQ(stock_bar_columns(db, "600000", "hfq").size(), 40u);
  EXPECT_TRUE(stock_bar_columns(db, "000001", "qfq").empty());
}

TEST_F(BarColumnsTest, SlicesMatchTheBoundedReadAtEveryKindOfBound) {
  const std::vector<std::string> dates = weekdays("2024-01-01", 15);
  import_daily_bars(connection(), paths_, "600000", "浦发", bar_rows(dates, 10.0), "", "qfq");
  // The name changes at row 7, 2024-01-10, so several of the slices below contain that change or
  // start exactly on it.
  import_daily_bars(connection(), paths_, "600000", "浦发银行",
                    bar_rows({dates.begin() + 7, dates.end()}, 11.0), "", "qfq");
  const db::Connection db = connection();
  const BarColumns all = stock_bar_columns(db, "600000", "qfq");
  // Both bounds are inclusive. The weekend bounds give the five days from 2024-01-08 to
  // 2024-01-12, and a start after the end gives no rows. Bounds may be spelled in ways that a
  // stored date may not.
  const std::pair<std::string, std::string> bounds[] = {
      {"", ""},
      {dates.front(), dates.back()},    // exactly the first and the last
      {dates[3], dates[3]},             // one day
      {"2024-01-06", "2024-01-14"},     // weekend bounds fall between rows
      {"2023-01-01", "2023-12-31"},     // before all
      {"2025-01-01", ""},               // after all
      {dates[9], dates[2]},             // start after end
      {"", dates[8]},
      {"20240110", "2024/01/16"},       // bounds in other date spellings
  };
  for (const auto& [start, end] : bounds) {
    const BarColumns sliced = all.slice(start, end);
    const std::vector<Json> rows = column_rows(sliced);
    EXPECT_EQ(rows, stored_rows(db, "600000", "qfq", start, end)) << start << " .. " << end;
    // A slice of a slice keeps the row texts in place.
    if (sliced.size() > 2) {
      // Takes day numbers, not texts, and drops the first row. In the weekend slice the name
      // changes at row 2; after this cut it must change at row 1.
      EXPECT_EQ(column_rows(sliced.slice(sliced.days()[1], sliced.days().back())),
                std::vector<Json>(rows.begin() + 1, rows.end()));
    }
  }
  EXPECT_THROW(all.slice("not a date", ""), Error);
}

TEST_F(BarColumnsTest, DamagedStoredDateIsReportedNotGuessed) {
  import_daily_bars(connection(), paths_, "600000", "", bar_rows(weekdays("2024-01-01", 3)), "",
                    "qfq");
  // Plain SQL puts in a date without leading zeros, next to three good rows.
  connection().exec(
      "INSERT INTO daily_bars VALUES ('600000', '2024-1-9', '', 1, 1, 1, 1, 1, 1, 0, 0, '', "
      "'qfq', '2024-02-01')");
  // Caught by hand because EXPECT_THROW checks only the type, and the kind matters here. FAIL
  // returns from the test, so it cannot end up in the catch.
  try {
    stock_bar_columns(connection(), "600000", "qfq");
    FAIL() << "a damaged date was read";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kCorruption);
  }
}

TEST(BarColumnsOf, CopiesRowsAndRejectsDatesOutOfOrder) {
  StoredBar first;
  first.code = "600000";
  first.adjustment = "qfq";
  first.date = "2024-01-02";
  first.name = "浦发";
  first.close = 10.0;
  StoredBar second = first;
  second.date = "2024-01-03";
  second.close = 11.0;
  const BarColumns bars = bar_columns_of({first, second});
  EXPECT_EQ(bars.row(1).to_json(), second.to_json());
  // Dates must ascend strictly: a step back is refused, and so is the same date twice.
  EXPECT_THROW(bar_columns_of({second, first}), Error);
  EXPECT_THROW(bar_columns_of({first, first}), Error);
}

}  // namespace
}  // namespace quorvane::quant::warehouse
