// The benchmark market generator: deterministic, and every bar passes the importer's checks.
#include <gtest/gtest.h>

#include "support/synthetic_market.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/warehouse_fixture.h"

namespace quorvane::quant::warehouse {
namespace {

using SyntheticMarketTest = WarehouseTest;

TEST_F(SyntheticMarketTest, SameSeedSameMarketAndEveryBarImports) {
  bench::SyntheticMarketOptions options;
  options.stocks = 12;
  options.trading_days = 600;
  const auto market = bench::generate_market(options);
  EXPECT_EQ(bench::batch_import_json(market, 0, 12),
            bench::batch_import_json(bench::generate_market(options), 0, 12));
  options.seed += 1;
  EXPECT_NE(bench::batch_import_json(market, 0, 12),
            bench::batch_import_json(bench::generate_market(options), 0, 12));

  std::size_t bars = 0;
  for (const auto& stock : market) {
    bars += stock.bars.size();
  }
  const Json result =
      import_many_daily_bars(connection(), paths_, parse_json(bench::batch_import_json(market, 0, 12)), "", "");
  EXPECT_EQ(result["importedStocks"], 12);
  EXPECT_EQ(result["invalidRows"], 0);
  EXPECT_EQ(result["importedRows"], bars);
  EXPECT_LT(bars, 12u * 600u);  // later listings and suspensions
  const auto calendar = bench::synthetic_calendar(options);
  EXPECT_EQ(std::count(calendar.begin(), calendar.end(), "2015-10-01"), 0);  // National Day
}

}  // namespace
}  // namespace quorvane::quant::warehouse
