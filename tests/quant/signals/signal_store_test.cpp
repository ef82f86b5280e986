#include <gtest/gtest.h>

#include "quant/signals/signal_store.h"

namespace quorvane::quant::signals {
namespace {

Json stored_row(const std::string& state, const std::string& expires_at) {
  return Json{{"id", "sig_1"},          {"strategy_version_id", "v"}, {"dataset_version", "d"},
              {"code", "600000"},       {"name", "浦发"},             {"date", "2024-01-10"},
              {"side", "buy"},          {"state", state},             {"confidence", 70},
              {"evidence_json", "[{}"}, {"invalidation_json", nullptr}, {"expires_at", expires_at},
              {"created_at", "2024-01-10T15:00:00"}};
}

TEST(SignalReadBackTest, StatesFollowTheStoredStateAndTheExpiryDate) {
  struct Case {
    const char* state;
    const char* today;
    const char* expected;
  };
  const Case cases[] = {
      {"confirmed", "2024-01-13", "confirmed"},  // expires on the 13th: still valid that day
      {"confirmed", "2024-01-14", "expired"},
      {"published", "2024-01-14", "expired"},
      {"retracted", "2024-01-14", "retracted"},  // only live states expire
      {"active", "2024-01-01", "candidate"},     // unknown states
      {"", "2024-01-01", "candidate"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signal_row_to_dict(stored_row(c.state, "2024-01-13"), c.today)["state"], c.expected)
        << c.state << " on " << c.today;
  }
}

TEST(SignalReadBackTest, DamagedColumnsReadAsEmptyValues) {
  const Json signal = signal_row_to_dict(stored_row("confirmed", "2024-01-13"), "2024-01-01");
  EXPECT_EQ(dump_json(signal),
            R"({"id":"sig_1","strategyVersionId":"v","datasetVersion":"d","code":"600000",)"
            R"("name":"浦发","date":"2024-01-10","signalDate":"2024-01-10","side":"buy",)"
            R"("state":"confirmed","confidence":70.0,"evidence":[],"invalidation":{},)"
            R"("expiresAt":"2024-01-13","createdAt":"2024-01-10T15:00:00",)"
            R"("signalAt":"2024-01-10T15:00:00","promptedAt":"2024-01-10T15:00:00",)"
            R"("triggeredAt":"2024-01-10T15:00:00"})");
  Json joined = stored_row("confirmed", "2024-01-13");
  joined["strategy_id"] = nullptr;
  joined["strategy_name"] = "策略";
  const Json with_strategy = signal_row_to_dict(joined, "2024-01-01");
  EXPECT_EQ(with_strategy["strategyId"], "");
  EXPECT_EQ(with_strategy["strategyName"], "策略");
}

}  // namespace
}  // namespace quorvane::quant::signals
