/*
 * Checks the report that grades a list of daily bars by coverage, gaps in the dates, impossible
 * prices and odd volumes. Without a calendar the expected days are estimated from weekdays and
 * only long gaps count. With a calendar, each missing day from the first bar onwards counts. The
 * two gap counters behind these modes are also tested on their own.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/dates.h"
#include "quant/warehouse/warehouse_fixture.h"

namespace quorvane::quant::warehouse {
namespace {

// Prices are valid for any close above 0.5, so a test breaks just the field it is about.
Json bar(const std::string& date, double close = 10.0) {
  return Json{{"date", date},   {"open", close}, {"high", close + 0.5}, {"low", close - 0.5},
              {"close", close}, {"volume", 1000.0}, {"amount", 10000.0}};
}

Json bars_on(const std::vector<std::string>& dates) {
  Json rows = Json::array();
  for (const std::string& date : dates) {
    rows.push_back(bar(date));
  }
  return rows;
}

TEST(BarQuality, EmptyListGivesTheEmptyReport) {
  // The report is compared as text, so key order and number form count. The long-gap threshold is
  // not among the keys of an empty report.
  EXPECT_EQ(dump_json(daily_bar_quality(Json::array())),
            R"({"status":"empty","rowCount":0,"startDate":"","endDate":"","weekdaySpan":0,)"
            R"("estimatedTradingDays":0,"expectedTradingDays":0,"missingTradingDays":0,)"
            R"("calendarMode":"empty","possibleMissingWeekdays":0,"possibleMissingTradingDays":0,)"
            R"("weekdayGapCount":0,"coveragePct":0.0,"badOhlcRows":0,"negativeVolumeRows":0,)"
            R"("zeroVolumeRows":0,"latestDate":"","latestClose":0.0})");
}

TEST(BarQuality, LongWeekdayGapWithoutCalendarIsReportedInFull) {
  // 2024-01-05 is a Friday; ten weekdays lie strictly between it and 2024-01-22.
  // The 48th weekday is 2024-01-05 itself: a duplicate date counts once.
  Json rows = bars_on(weekdays("2023-11-01", 48));
  rows.push_back(bar("2024-01-05", 11.0));
  rows.push_back(bar("2024-01-22", 12.34567));
  // 48 weekdays, the ten missing ones and the last bar make a span of 59. The 49 distinct dates
  // fall 6 short of the estimated 55, which gives 49 / 55 = 89.09 percent.
  const Json report = daily_bar_quality(rows);
  EXPECT_EQ(dump_json(report),
            R"({"status":"warning","rowCount":49,"startDate":"2023-11-01","endDate":"2024-01-22",)"
            R"("weekdaySpan":59,"estimatedTradingDays":55,"expectedTradingDays":55,)"
            R"("missingTradingDays":6,"calendarMode":"estimated_weekday",)"
            R"("possibleMissingWeekdays":6,"possibleMissingTradingDays":6,)"
            R"("longGapThresholdWeekdays":10,"weekdayGapCount":1,"coveragePct":89.09,)"
            R"("badOhlcRows":0,"negativeVolumeRows":0,"zeroVolumeRows":0,)"
            R"("latestDate":"2024-01-22","latestClose":12.3457})");
}

TEST(BarQuality, PassingNeedsThirtyBars) {
  const auto dates = weekdays("2024-01-01", 30);
  // The rows are the same but for their number: 30 pass and 29 get a warning.
  EXPECT_EQ(daily_bar_quality(bars_on(dates))["status"], "passed");
  EXPECT_EQ(daily_bar_quality(bars_on({dates.begin(), dates.end() - 1}))["status"], "warning");
}

TEST(BarQuality, CalendarChargesEveryMissingDayButNotDaysBeforeTheFirstBar) {
  const auto calendar = weekdays("2024-01-01", 60);
  // Of 60 calendar days the first five come before the first bar and are not expected. One of the
  // remaining 55 is taken out, so coverage is 54 / 55 = 98.18 percent.
  std::vector<std::string> own(calendar.begin() + 5, calendar.end());  // lists later
  own.erase(own.begin() + 20);                                          // one day missing
  const Json report = daily_bar_quality(bars_on(own), &calendar);
  EXPECT_EQ(report["calendarMode"], "local_market");
  EXPECT_EQ(report["expectedTradingDays"], 55);
  EXPECT_EQ(report["missingTradingDays"], 1);
  // With a calendar even a single missing day is a gap; the threshold of ten weekdays does not
  // apply.
  EXPECT_EQ(report["weekdayGapCount"], 1);
  EXPECT_EQ(report["coveragePct"], 98.18);
  EXPECT_EQ(report["status"], "warning");
}

TEST(CalendarGapStats, CountsRunsOfMissingDays) {
  const std::vector<std::string> calendar = {"2024-01-02", "2024-01-03", "2024-01-04",
                                             "2024-01-05", "2024-01-08", "2024-01-09",
                                             "2024-01-10"};
  // January 3, 4 and 5 are missing in a row and January 9 alone, which makes four days in two
  // runs.
  const auto stats = trading_calendar_gap_stats({"2024-01-02", "2024-01-08", "2024-01-10"}, calendar);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->expected_trading_days, 7);
  EXPECT_EQ(stats->missing_trading_days, 4);  // three in a row, then one
  EXPECT_EQ(stats->calendar_gap_count, 2);
  // Without bars, or with bars only outside the calendar, there is nothing to measure, and no
  // value is returned instead of zeros.
  EXPECT_FALSE(trading_calendar_gap_stats({}, calendar).has_value());
  EXPECT_FALSE(trading_calendar_gap_stats({"2025-01-02"}, calendar).has_value());
}

TEST(BarQuality, FlagsImpossiblePricesNegativeAndZeroVolume) {
  const auto dates = weekdays("2024-01-01", 40);
  Json rows = bars_on(dates);
  rows[0]["high"] = 9.0;                 // below the close
  rows[1]["open"] = "not a number";      // unreadable counts as 0.0
  rows[2]["close"] = 10.0000000005;      // inside the tolerance
  rows[2]["high"] = 10.0;
  rows[3]["amount"] = -1.0;
  rows[4]["volume"] = 0.0;
  const Json report = daily_bar_quality(rows);
  // Rows 0 and 1 are bad. Row 2 has a close 5e-10 above its high, which is within the tolerance.
  EXPECT_EQ(report["badOhlcRows"], 2);
  // Row 3 has a negative amount and a normal volume, so this count covers both fields.
  EXPECT_EQ(report["negativeVolumeRows"], 1);
  EXPECT_EQ(report["zeroVolumeRows"], 1);
  EXPECT_EQ(report["status"], "warning");

  // A date that does not exist stops the report with an error instead of being counted like a bad
  // price.
  rows.push_back(Json{{"date", "2024-02-30"}});
  EXPECT_THROW(daily_bar_quality(rows), Error);
}

TEST(WeekdayGaps, OnlyTenOrMoreWeekdaysBetweenCount) {
  // January 8 to 12 and 15 to 19 make ten weekdays between the two dates. Ending on the 19th
  // leaves nine, one too few.
  EXPECT_EQ(weekday_gap_count({"2024-01-05", "2024-01-22"}), 1);
  EXPECT_EQ(weekday_gap_count({"2024-01-05", "2024-01-19"}), 0);  // a week-long holiday
  EXPECT_EQ(weekday_gap_count({"2024-01-05"}), 0);
}

}  // namespace
}  // namespace quorvane::quant::warehouse
