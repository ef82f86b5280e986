#include <gtest/gtest.h>

#include "quant/service/signal_requests.h"
#include "quant/signals/signal_fixture.h"
#include "quant/signals/signal_options.h"
#include "quant/signals/signal_scan.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::signals {
namespace {

using testing::flat;
using testing::leaf;

std::vector<std::string> codes_of(const Json& signals) {
  std::vector<std::string> codes;
  for (const Json& signal : signals) codes.push_back(signal["code"]);
  return codes;
}

class SignalScanTest : public testing::SignalDatabase {
 protected:
  // Entry: any of close > 10, close > 11; exit: close < 9; no trailing stop. 600000 closes at
  // 12 (buy, score 100, capped at 99), 600001 at 10.5 (buy, score 50, the floor 55), 600002 at
  // 8 (hold at 0.6 x 100 unless held, then a sell at 99); 600003 has 10 bars only.
  void SetUp() override {
    store_bars("600000", flat(40, 12.0));
    store_bars("600001", flat(40, 10.5));
    store_bars("600002", flat(40, 8.0));
    store_bars("600003", flat(10, 12.0));
    const Json entry = {{"any", Json::array({Json{{"gt", {"close", 10}}}, Json{{"gt", {"close", 11}}}})}};
    strategy_id_ = save_rule_strategy(entry, leaf("lt", "close", 9), Json{{"stopLossPct", 0.0}});
  }

  Json scan(const Json& options) {
    return scan_signals(connection_, {}, strategy_id_, read_scan_options(options));
  }

  std::string strategy_id_;
};

TEST_F(SignalScanTest, RanksStoresActionableAndListsFailures) {
  const Json result = scan({{"codes", {"600003", "600002", "600001", "sh600000"}},
                            {"positionQuantities", {{"SZ600002", 300}, {"x", 5}, {"600001", -4}}}});
  EXPECT_EQ(result["scanned"], 4);
  // The held 600002 sells at 99 and ties with 600000's buy: scan order decides.
  EXPECT_EQ(codes_of(result["signals"]), (std::vector<std::string>{"600002", "600000", "600001"}));
  EXPECT_EQ(result["signals"][0]["side"], "sell");
  EXPECT_EQ(dump_json(result["summary"]),
            R"({"buy":2,"sell":1,"hold":0,"error":1,"actionable":3})");
  EXPECT_EQ(result["actionableCount"], 3);
  EXPECT_EQ(result["holdCount"], 0);
  EXPECT_EQ(dump_json(result["errors"]),
            R"([{"code":"600003","error":"本地K线不足，至少需要30根日K线","bars":10}])");
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals"), 3);
}

TEST_F(SignalScanTest, HoldsAreObservedButNotStored) {
  const Json result = scan({{"codes", {"600002", "600001", "600000"}}});
  EXPECT_EQ(codes_of(result["signals"]), (std::vector<std::string>{"600000", "600001"}));
  // Actionable first, then confidence, then code.
  EXPECT_EQ(codes_of(result["observations"]),
            (std::vector<std::string>{"600000", "600001", "600002"}));
  EXPECT_EQ(result["observations"][2]["side"], "hold");
  EXPECT_EQ(result["holdCount"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals WHERE side = 'hold'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signals"), 2);
}

TEST_F(SignalScanTest, BadCodeEntriesBecomeErrorItems) {
  const Json one_bad = scan({{"codes", {"600000", "not-a-code-but-rather-long-text"}}});
  EXPECT_EQ(one_bad["scanned"], 1);
  EXPECT_EQ(codes_of(one_bad["observations"]), (std::vector<std::string>{"600000"}));
  EXPECT_EQ(dump_json(one_bad["errors"]),
            std::string(R"([{"code":"not-a-code-but-rather-lo","error":")") +
                warehouse::kBadCodeMessage + R"("}])");
  EXPECT_EQ(one_bad["summary"]["error"], 1);

  const Json all_bad = scan({{"codes", {"abc", "12"}}});
  EXPECT_EQ(all_bad["scanned"], 0);
  EXPECT_TRUE(all_bad["observations"].empty());
  EXPECT_EQ(all_bad["summary"]["error"], 2);
}

TEST_F(SignalScanTest, WithoutCodesScansStoredStocksUpToTheLimit) {
  // Every stored stock, in the stock list's order (same import time: by code).
  const Json all = scan({{"codes", "600000"}});
  EXPECT_EQ(all["scanned"], 4);
  EXPECT_EQ(all["summary"]["error"], 1);
  const Json limited = scan({{"codes", Json::array()}, {"limit", 0}});
  EXPECT_EQ(limited["scanned"], 1);
  EXPECT_EQ(codes_of(limited["observations"]), (std::vector<std::string>{"600000"}));
}

TEST(ScanOptionsTest, LimitIsClamped) {
  const std::vector<std::pair<Json, long long>> cases = {
      {500, 300}, {0, 1}, {"abc", 80}, {nullptr, 80}, {"7.9", 7}, {-3, 1}, {true, 1}};
  for (const auto& [limit, expected] : cases) {
    EXPECT_EQ(read_scan_options(Json{{"limit", limit}}).limit, expected) << limit;
  }
  EXPECT_EQ(read_scan_options(Json::object()).limit, 80);
}

}  // namespace
}  // namespace quorvane::quant::signals
