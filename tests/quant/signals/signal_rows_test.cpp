#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/signals/signal_rows.h"
#include "quant/warehouse/warehouse_fixture.h"

namespace quorvane::quant::signals {
namespace {

class SignalRowsTest : public warehouse::WarehouseTest {
 protected:
  void signal(const std::string& id, const std::string& version, const std::string& code,
              const std::string& side, const std::string& created_at, double confidence = 0.5,
              const std::string& date = "2024-01-05") {
    connection()
        .prepare("INSERT INTO signals VALUES (?1, ?2, 'ds', ?3, 'n', ?4, ?5, 'active', ?6, '{}', "
                 "'{}', '2024-01-10', ?7)")
        .bind_all(id, version, code, date, side, confidence, created_at)
        .run();
  }

  std::vector<std::string> ids(const Json& rows) {
    std::vector<std::string> out;
    for (const Json& row : rows) {
      out.push_back(row["id"]);
    }
    return out;
  }

  void SetUp() override {
    connection().exec(
        "INSERT INTO strategy_versions VALUES ('v1', 'stg_a', 1, '策略A', '{}', 't', 1);"
        "INSERT INTO strategy_versions VALUES ('v2', 'stg_b', 1, '策略B', '{}', 't', 1);");
    signal("sig_a", "v1", "600000", "buy", "2024-01-05T10:00:00");
    signal("sig_b", "v1", "600000", "buy", "2024-01-05T10:00:00");  // same second, larger id
    signal("sig_c", "v1", "600000", "sell", "2024-01-05T09:00:00", 0.9);
    signal("sig_d", "v2", "000001", "hold", "2024-01-05T09:00:00", 0.7);
    signal("sig_e", "gone", "000002", "buy", "2024-01-04T09:00:00");
  }
};

TEST_F(SignalRowsTest, KeepsNewestOfEachGroupInOrderWithStrategyColumns) {
  const Json rows = latest_signal_rows(connection());
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"sig_b", "sig_c", "sig_d", "sig_e"}));
  EXPECT_EQ(rows[0]["strategy_id"], "stg_a");
  EXPECT_EQ(rows[0]["strategy_name"], "策略A");
  EXPECT_EQ(rows[0]["confidence"], 0.5);
  EXPECT_TRUE(rows[3]["strategy_id"].is_null());
  EXPECT_TRUE(rows[3]["strategy_name"].is_null());
  EXPECT_EQ(rows[0].size(), 15u);  // thirteen columns plus the two strategy fields
}

TEST_F(SignalRowsTest, FiltersBySidesStrategyAndLimit) {
  EXPECT_EQ(ids(latest_signal_rows(connection(), nullptr, "", Json::array({" BUY ", "watch"}))),
            (std::vector<std::string>{"sig_b", "sig_e"}));
  EXPECT_EQ(ids(latest_signal_rows(connection(), nullptr, "", Json::array({"watch"}))).size(), 4u);
  EXPECT_EQ(ids(latest_signal_rows(connection(), nullptr, " stg_a ")),
            (std::vector<std::string>{"sig_b", "sig_c"}));
  EXPECT_EQ(ids(latest_signal_rows(connection(), 2)), (std::vector<std::string>{"sig_b", "sig_c"}));
  EXPECT_EQ(ids(latest_signal_rows(connection(), -3)).size(), 1u);
  EXPECT_EQ(ids(latest_signal_rows(connection(), "2")).size(), 2u);
  EXPECT_THROW(latest_signal_rows(connection(), "many"), Error);
}

}  // namespace
}  // namespace quorvane::quant::signals
