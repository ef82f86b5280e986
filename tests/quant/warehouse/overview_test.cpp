#include <gtest/gtest.h>

#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/overview.h"
#include "quant/warehouse/stock_list.h"
#include "quant/warehouse/warehouse_fixture.h"

namespace quorvane::quant::warehouse {
namespace {

using OverviewTest = WarehouseTest;

TEST_F(OverviewTest, EmptyWarehouse) {
  const Json expected{{"ok", true},
                      {"schemaVersion", 1},
                      {"dataDir", paths_.root.string()},
                      {"database", paths_.database.string()},
                      {"bars", 0},
                      {"stocks", 0},
                      {"startDate", ""},
                      {"endDate", ""},
                      {"dataset", nullptr},
                      {"stockRows", Json::array()},
                      {"dataHealth", data_health_summary(connection(), paths_)},
                      {"strategies", Json::array()},
                      {"signals", Json::array()},
                      {"paperAccounts", Json::array()},
                      {"manualPortfolios", Json::array()}};
  const Json overview = warehouse::overview(connection(), paths_, {});
  EXPECT_EQ(dump_json(overview), dump_json(expected));
  EXPECT_EQ(overview["dataHealth"]["status"], "empty");
}

TEST_F(OverviewTest, ShowsNewestDatasetAndTheSectionsGiven) {
  import_daily_bars(connection(), paths_, "600000", "", bar_rows({"2024-01-02", "2024-01-03"}), "", "");
  const Json last =
      import_daily_bars(connection(), paths_, "000001", "", bar_rows({"2024-01-03", "2024-01-04"}), "", "");
  OverviewSections sections;
  sections.strategies = Json::array({Json{{"id", "stg_x"}}});
  const Json overview = warehouse::overview(connection(), paths_, sections);
  EXPECT_EQ(overview["bars"], 4);
  EXPECT_EQ(overview["stocks"], 2);
  EXPECT_EQ(overview["startDate"], "2024-01-02");
  EXPECT_EQ(overview["endDate"], "2024-01-04");
  EXPECT_EQ(overview["dataset"]["id"], last["datasetVersion"]);
  EXPECT_EQ(overview["dataset"]["quality"], last["quality"]);
  EXPECT_EQ(overview["dataset"]["rowCount"], 4);
  EXPECT_EQ(overview["stockRows"].size(), 2u);
  EXPECT_EQ(overview["strategies"][0]["id"], "stg_x");
}

}  // namespace
}  // namespace quorvane::quant::warehouse
