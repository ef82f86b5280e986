#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/stock_list.h"
#include "quant/warehouse/warehouse_fixture.h"
#include "quant/warehouse/warehouse_scan.h"
#include "support/market_store.h"
#include "support/synthetic_market.h"

namespace quorvane::quant::warehouse {
namespace {

Json batch_item(const std::string& code, const std::string& name, const Json& rows) {
  return Json{{"code", code}, {"name", name}, {"bars", rows}};
}

class StockSummaryTest : public WarehouseTest {
 protected:
  std::string summary_table() const {
    db::Statement select = connection().prepare(
        "SELECT code, name, row_count, updated_at, source, adjustment, bad_ohlc_rows, "
        "negative_volume_rows, zero_volume_rows, first_date, last_date, dates, hex(day_bits) "
        "FROM stock_summary ORDER BY code");
    Json rows = Json::array();
    while (select.step()) rows.push_back(select.row_json());
    return dump_json(rows);
  }

  Json listing(const WarehouseScan& scan) const {
    return Json{{"rows", stock_rows(scan)},
                {"totals", Json::array({scan.totals.rows, scan.totals.stocks,
                                        scan.totals.start_date, scan.totals.end_date})},
                {"latest", scan.latest_import}};
  }

  // The summary as kept equals one built afresh from daily_bars, and everything read from it
  // equals the same read from every row.
  void expect_summary_matches_rows() const {
    const std::string kept = summary_table();
    const db::Connection reader = connection();
    const Json from_summary = listing(scan_warehouse(reader));
    EXPECT_EQ(dump_json(from_summary), dump_json(listing(scan_daily_bars(reader))));
    const BarTotals totals = read_bar_totals(reader);
    EXPECT_EQ(from_summary["totals"],
              Json::array({totals.rows, totals.stocks, totals.start_date, totals.end_date}));
    std::vector<std::string> universe;
    db::Statement old_universe = reader.prepare(
        "SELECT code FROM daily_bars GROUP BY code ORDER BY MAX(imported_at) DESC, code ASC");
    while (old_universe.step()) universe.push_back(old_universe.text(0));
    EXPECT_EQ(recently_updated_codes(reader, 1000), universe);
    summarize_foreign_rows();
    EXPECT_EQ(summary_table(), kept);
  }
};

TEST_F(StockSummaryTest, FollowsImportsReimportsUnderNewNamesAndDeletions) {
  const auto dates = weekdays("2024-01-01", 60);
  import_daily_bars(connection(), paths_, "600000", "浦发银行", bar_rows(dates), "a", "qfq");
  import_many_daily_bars(
      connection(), paths_,
      Json::array({batch_item("000001", "平安银行", bar_rows({dates.begin() + 10, dates.end()})),
                   batch_item("600000", "", bar_rows({dates.begin(), dates.begin() + 30}, 11.0)),
                   batch_item("300750", "宁德时代", bar_rows({dates.begin() + 3, dates.begin() + 9}))}),
      "b", "hfq");
  expect_summary_matches_rows();

  // Part of the days again under another name: the rows now carry two names.
  import_daily_bars(connection(), paths_, "600000", "A浦发", bar_rows({dates.begin() + 40, dates.end()}, 12.0),
                    "c", "qfq");
  Json gapped = bar_rows({dates.begin(), dates.begin() + 20});
  gapped.erase(5);
  gapped[0]["low"] = 20.0;  // a bad row
  import_daily_bars(connection(), paths_, "000001", "平安", gapped, "", "none");
  expect_summary_matches_rows();

  delete_stock_bars(connection(), paths_, "600000", "qfq");
  delete_stock_bars(connection(), paths_, "300750", "hfq");  // its only rows: the stock goes
  delete_stock_bars(connection(), paths_, "688001", "qfq");  // nothing stored
  expect_summary_matches_rows();
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_summary"), 2);
}

TEST_F(StockSummaryTest, FailedImportsLeaveItAsItWas) {
  const auto dates = weekdays("2024-01-01", 40);
  import_daily_bars(connection(), paths_, "600000", "浦发银行", bar_rows(dates), "", "qfq");
  const std::string before = summary_table();
  // The first item is written before the text turns out to be broken: the unit rolls back.
  const Json first = batch_item("000001", "平安银行", bar_rows(dates));
  const std::string broken =
      dump_json(Json::array({first, batch_item("600000", "新名", bar_rows(dates, 12.0))}))
          .substr(0, dump_json(first).size() + 200);
  EXPECT_THROW(import_many_daily_bars_text(connection(), paths_, broken, "", ""), Error);
  EXPECT_THROW(import_many_daily_bars(connection(), paths_, Json::array({batch_item("1", "", bar_rows(dates))}), "", ""),
               Error);
  EXPECT_EQ(summary_table(), before);
  expect_summary_matches_rows();
}

TEST_F(StockSummaryTest, FileWithoutTheTableGetsItFilledAtOpen) {
  const auto dates = weekdays("2023-06-01", 80);
  import_daily_bars(connection(), paths_, "600000", "浦发银行", bar_rows(dates), "", "qfq");
  import_daily_bars(connection(), paths_, "000001", "平安银行", bar_rows({dates.begin(), dates.begin() + 50}), "", "hfq");
  const std::string kept = summary_table();
  connection().exec("DROP TABLE stock_summary");  // a file from before the summary
  db::init_schema(connection());
  EXPECT_EQ(summary_table(), kept);
  expect_summary_matches_rows();

  // Files from before the day sets: the summary holds the dates as text, read for the sets, or
  // (dates of another form) no text, the stock then read again.
  for (const char* text_of_600000 : {"dates", "NULL"}) {
    connection().exec("ALTER TABLE stock_summary DROP COLUMN day_bits");
    connection().exec(
        "UPDATE stock_summary SET dates = (SELECT group_concat(date, '') FROM (SELECT DISTINCT "
        "date FROM daily_bars WHERE code = stock_summary.code ORDER BY date))");
    connection().exec(std::string("UPDATE stock_summary SET dates = ") + text_of_600000 +
                      " WHERE code = '600000'");
    db::init_schema(connection());
    EXPECT_EQ(summary_table(), kept) << text_of_600000;
  }
  expect_summary_matches_rows();
}

TEST_F(StockSummaryTest, GradesAMarketWithLateListingsAndSuspensionsAsTheRowsDo) {
  bench::SyntheticMarketOptions options;
  options.stocks = 40;
  options.trading_days = 400;  // spans of many 64-day words
  options.suspension_chance = 0.8;
  bench::store_market(paths_.database, bench::generate_market(options));
  expect_summary_matches_rows();
}

TEST_F(StockSummaryTest, DamagedDaySetsAreGradedFromTheRows) {
  const auto dates = weekdays("2024-01-01", 40);
  import_daily_bars(connection(), paths_, "600000", "浦发银行", bar_rows(dates), "", "qfq");
  Json gapped = bar_rows(dates);
  gapped.erase(7);
  import_daily_bars(connection(), paths_, "000001", "平安银行", gapped, "", "qfq");
  const std::string expected = dump_json(listing(scan_daily_bars(connection())));
  // A set too short, one whose first bit is not its first date, one cut before its last date.
  for (const char* damage : {"x'0102'", "x'0000000002'", "substr(day_bits, 1, 6)"}) {
    connection().exec(std::string("UPDATE stock_summary SET day_bits = ") + damage +
                      " WHERE code = '000001'");
    EXPECT_EQ(dump_json(listing(scan_warehouse(connection()))), expected) << damage;
    summarize_foreign_rows();
  }
}

TEST_F(StockSummaryTest, DatesInAnotherFormAreGradedFromTheRows) {
  import_daily_bars(connection(), paths_, "600000", "浦发银行", bar_rows(weekdays("2024-01-01", 40)), "", "qfq");
  // Another writer's rows: a date text of another form, one that is no real day, a short one.
  connection().exec(
      "INSERT INTO daily_bars VALUES ('000002', '2024/01/03', 'x', 10, 11, 9, 10, 1, 1, 0, 0, "
      "'s', 'qfq', '2000-01-01T00:00:00'), ('000003', '2024-02-30', 'y', 10, 11, 9, 10, 1, 1, 0, "
      "0, 's', 'qfq', '2000-01-01T00:00:00'), ('000004', '2024-1-3', 'z', 10, 11, 9, 10, 1, 1, "
      "0, 0, 's', 'qfq', '2000-01-01T00:00:00')");
  summarize_foreign_rows();
  expect_summary_matches_rows();
  EXPECT_EQ(stock_rows(scan_warehouse(connection())).size(), 4u);
}

}  // namespace
}  // namespace quorvane::quant::warehouse
