#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/stock_bar_detail.h"
#include "quant/warehouse/stock_list.h"
#include "quant/warehouse/warehouse_fixture.h"

namespace quorvane::quant::warehouse {
namespace {

using StockListTest = WarehouseTest;

TEST_F(StockListTest, EmptyWarehouseHealth) {
  const Json health = data_health_summary(connection(), paths_);
  EXPECT_EQ(dump_json(health),
            R"({"status":"empty","stockCount":0,"readyCount":0,"warningCount":0,"sparseCount":0,)"
            R"("longGapCount":0,"abnormalCount":0,"latestDate":"","oldestStartDate":"",)"
            R"("averageCoveragePct":0.0,"message":"暂无本地日K，请先导入股票数据。","topIssues":[],)"
            R"("ok":true,"dataDir":")" + paths_.root.string() + R"(","database":")" +
                paths_.database.string() + R"(","backupDir":")" + paths_.backups.string() +
                R"(","bars":0,"stocks":0,"readyStocks":0,"reviewStocks":0,"emptyStocks":0,)"
                R"("coveragePct":0.0,"startDate":"","endDate":"","latestUpdatedAt":""})");
}

TEST_F(StockListTest, StockUnderTwoAdjustmentsIsListedOnceWithBothRowSets) {
  const auto dates = weekdays("2024-01-01", 100);
  import_daily_bars(connection(), paths_, "600000", "浦发银行", bar_rows(dates), "", "qfq");
  import_daily_bars(connection(), paths_, "600000", "", bar_rows({dates.begin(), dates.begin() + 50}), "", "hfq");
  const Json rows = list_stocks(connection());
  ASSERT_EQ(rows.size(), 1u);
  const Json& row = rows[0];
  EXPECT_EQ(row["name"], "浦发银行");  // the largest non-empty name
  EXPECT_EQ(row["rows"], 150);
  EXPECT_EQ(row["adjustment"], "qfq");
  EXPECT_EQ(row["expectedTradingDays"], 100);
  EXPECT_EQ(row["coveragePct"], 150.0);  // not capped with a calendar
  EXPECT_EQ(row["qualityStatus"], "passed");
}

TEST_F(StockListTest, HealthCountsReadySparseGapsAndAbnormalStocks) {
  const auto dates = weekdays("2024-01-01", 130);
  import_daily_bars(connection(), paths_, "600000", "", bar_rows({dates.begin(), dates.begin() + 100}), "", "");
  Json health = data_health_summary(connection(), paths_);
  EXPECT_EQ(health["status"], "passed");
  EXPECT_EQ(health["sparseCount"], 1);
  EXPECT_EQ(health["message"], "本地日K质量通过基础校验，可作为回测和信号扫描基础。");

  std::vector<std::string> gapped(dates.begin(), dates.end());
  gapped.erase(gapped.begin() + 60);
  import_daily_bars(connection(), paths_, "000001", "", bar_rows(gapped), "", "");
  // Bars stored by another writer: an impossible low, and an unreadable open (counts as 0.0).
  connection().exec(
      "INSERT INTO daily_bars VALUES ('000002', '2024-01-02', 'x', 10, 11, 10.5, 10.2, 1, 1, 0, 0, "
      "'s', 'none', '2000-01-01T00:00:00'), ('000003', '2024-01-02', 'y', 'n/a', 11, 9, 10.2, 1, "
      "1, 0, 0, 's', 'none', '1999-01-01T00:00:00')");
  summarize_foreign_rows();
  health = data_health_summary(connection(), paths_);
  EXPECT_EQ(health["status"], "warning");
  EXPECT_EQ(health["stockCount"], 4);
  EXPECT_EQ(health["readyCount"], 1);  // days after 600000's last bar are not charged to it
  EXPECT_EQ(health["longGapCount"], 1);
  EXPECT_EQ(health["abnormalCount"], 2);
  EXPECT_EQ(health["message"], "3 只股票需要复核，优先补齐长缺口、异常OHLC或不足120根的数据。");
  EXPECT_EQ(health["topIssues"].size(), 3u);
  EXPECT_EQ(health["topIssues"][1]["code"], "000002");
  EXPECT_EQ(health["topIssues"][2]["code"], "000003");  // oldest update listed last
  EXPECT_EQ(health["oldestStartDate"], "2024-01-01");
  EXPECT_EQ(health["bars"], 100 + 129 + 2);
  EXPECT_EQ(health["latestUpdatedAt"].get<std::string>().size(), 19u);
}

TEST_F(StockListTest, ListingKeepsThe500MostRecentlyUpdatedAndTheFullListingEveryStock) {
  {
    const db::Connection writer = connection();
    writer.exec("BEGIN");
    db::Statement insert = writer.prepare(
        "INSERT INTO daily_bars VALUES (?1, '2024-01-02', 'n', 10, 11, 9, 10, 1, 1, 0, 0, 's', "
        "'qfq', ?2)");
    for (int i = 0; i < 501; ++i) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2024-01-02T10:%02d:%02d", i / 60, i % 60);
      insert.bind_all(std::to_string(600000 + i), std::string(stamp)).run();
      insert.reset();
    }
    writer.exec("COMMIT");
  }
  summarize_foreign_rows();
  const Json rows = list_stocks(connection());
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows[0]["code"], "600500");
  EXPECT_EQ(rows[499]["code"], "600001");  // 600000 was imported longest ago
  const Json all = list_all_stocks(connection());
  EXPECT_EQ(all["count"], 501);
  ASSERT_EQ(all["stocks"].size(), 501u);
  EXPECT_EQ(all["stocks"][0], rows[0]);
  EXPECT_EQ(all["stocks"][500]["code"], "600000");
}

TEST_F(StockListTest, StockBarDetailClampsTheLimitAndGradesAllBars) {
  const auto dates = weekdays("2022-01-03", 1300);
  import_daily_bars(connection(), paths_, "600000", " 浦发银行 ", bar_rows(dates, 10.12345), " src ", "qfq");
  struct Case {
    Json limit;
    std::size_t returned;
  };
  for (const Case& c : {Case{5, 30}, Case{5000, 1200}, Case{nullptr, 260}, Case{"abc", 260},
                        Case{45.9, 45}}) {
    const Json detail = stock_bar_detail(connection(), "600000", c.limit, "QFQ");
    EXPECT_EQ(detail["returnedRows"], c.returned) << c.limit.dump();
    EXPECT_EQ(detail["bars"].size(), c.returned);
  }
  const Json detail = stock_bar_detail(connection(), "600000", 30, "qfq");
  EXPECT_EQ(detail["totalRows"], 1300);
  EXPECT_EQ(detail["quality"]["rowCount"], 1300);
  EXPECT_EQ(detail["name"], "浦发银行");
  EXPECT_EQ(detail["source"], "src");
  EXPECT_EQ(dump_json(detail["bars"].back()),
            R"({"date":")" + dates.back() +
                R"(","open":10.1235,"high":10.6235,"low":9.6235,"close":10.1235,)"
                R"("volume":1000.0,"amount":10000.0,"changePct":0.5,"turnover":1.0})");

  const Json none = stock_bar_detail(connection(), "000001", 30, "hfq");
  EXPECT_EQ(none["name"], "000001");
  EXPECT_EQ(none["source"], "");
  EXPECT_EQ(none["quality"]["status"], "empty");
  EXPECT_THROW(stock_bar_detail(connection(), "abc", 30, "qfq"), Error);
}

}  // namespace
}  // namespace quorvane::quant::warehouse
