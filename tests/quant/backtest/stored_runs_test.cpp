#include "quant/backtest/stored_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backtest_fixture.h"
#include "common/error.h"
#include "common/json.h"

namespace quorvane::quant::backtest {
namespace {

using testing::BacktestDatabase;
using testing::flat_bars;

const Json kEntry = {{"all", {{{"gt", {"close", 11}}}}}};
const Json kExit = {{"any", {{{"lt", {"close", 10.5}}}}}};

class StoredRuns : public BacktestDatabase {
 protected:
  void SetUp() override {
    BacktestDatabase::SetUp();
    std::vector<double> closes(40, 11.0);
    closes[3] = 12.0;
    closes[20] = 10.0;
    store_bars("600001", "浦发", flat_bars(closes));
    strategy_id_ = save_rule_strategy(kEntry, kExit, {{"stopLossPct", 0}}, "stored");
  }

  // Runs one stored single-stock and one stored market backtest, created a minute apart.
  std::pair<Json, Json> run_both() {
    Json stock = run_stock_backtest(context_, strategy_id_, "600001", Json::object());
    Json market = run_market_backtest(context_, strategy_id_, Json::object());
    set_created_at(stock["runId"], "2026-01-02T10:00:00");
    set_created_at(market["runId"], "2026-01-02T10:01:00");
    return {std::move(stock), std::move(market)};
  }

  void set_created_at(const Json& run_id, const std::string& when) {
    connection().prepare("UPDATE backtest_runs SET created_at = ? WHERE id = ?")
        .bind_all(when, run_id.get<std::string>())
        .run();
  }

  db::Connection connection() const { return db::Connection::open(context_.db_path); }
  std::string strategy_id_;
};

ErrorKind kind_of_failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& failure) {
    return failure.kind();
  }
  ADD_FAILURE() << "no failure";
  return ErrorKind::kInvalidInput;
}

TEST_F(StoredRuns, ReopenedRunsAnswerTheRunsOwnDocumentsByteForByte) {
  const auto [stock, market] = run_both();
  for (const Json& answered : {stock, market}) {
    const Json reopened = stored_run_document(connection(), answered["runId"].get<std::string>());
    EXPECT_EQ(dump_json(reopened), dump_json(answered));
  }
}

TEST_F(StoredRuns, ListingIsNewestFirstAPageAtATimeWithEachRunsFigures) {
  const auto [stock, market] = run_both();
  const Json all = stored_run_listing(connection(), nullptr, nullptr);
  EXPECT_EQ(all["total"], 2);
  EXPECT_EQ(all["limit"], kDefaultListedRuns);
  ASSERT_EQ(all["runs"].size(), 2u);
  const Json& newest = all["runs"][0];
  EXPECT_EQ(newest["runId"], market["runId"]);
  EXPECT_EQ(newest["scope"], "market");
  EXPECT_EQ(newest["createdAt"], "2026-01-02T10:01:00");
  const Json& older = all["runs"][1];
  EXPECT_EQ(older["scope"], "stock");
  EXPECT_EQ(older["code"], "600001");
  EXPECT_EQ(older["name"], "浦发");
  EXPECT_EQ(older["strategyName"], "stored");
  for (const char* key : {"totalReturnPct", "maxDrawdownPct", "sharpe", "tradeCount",
                          "finalEquity", "startDate", "endDate", "datasetVersion"}) {
    EXPECT_EQ(older[key], stock[key]) << key;
  }

  const struct {
    Json offset, limit;
    long long read_offset, read_limit;
    std::vector<Json> ids;
  } pages[] = {{1, 1, 1, 1, {stock["runId"]}},
               {"0", "1.9", 0, 1, {market["runId"]}},
               {-5, 0, 0, 1, {market["runId"]}},
               {2, 100000, 2, kMaxListedRuns, {}},
               {"x", "y", 0, kDefaultListedRuns, {market["runId"], stock["runId"]}}};
  for (const auto& page : pages) {
    const Json listing = stored_run_listing(connection(), page.offset, page.limit);
    EXPECT_EQ(listing["offset"], page.read_offset) << page.offset.dump();
    EXPECT_EQ(listing["limit"], page.read_limit) << page.limit.dump();
    EXPECT_EQ(listing["count"], page.ids.size());
    std::vector<Json> ids;
    for (const Json& run : listing["runs"]) ids.push_back(run["runId"]);
    EXPECT_EQ(ids, page.ids) << page.offset.dump() << " " << page.limit.dump();
  }
}

TEST_F(StoredRuns, DeletedUnknownAndDamagedRuns) {
  const auto [stock, market] = run_both();
  const std::string stock_id = stock["runId"].get<std::string>();
  EXPECT_EQ(dump_json(delete_stored_run(connection(), stock_id)),
            R"({"ok":true,"runId":")" + stock_id + R"("})");
  EXPECT_EQ(stored_run_listing(connection(), 0, 10)["total"], 1);
  EXPECT_EQ(kind_of_failure([&] { stored_run_document(connection(), stock_id); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(kind_of_failure([&] { delete_stored_run(connection(), stock_id); }),
            ErrorKind::kNotFound);

  connection().prepare("UPDATE backtest_runs SET result_json = '{\"ok\":tr'").run();
  const Json listing = stored_run_listing(connection(), 0, 10);
  ASSERT_EQ(listing["runs"].size(), 1u);
  EXPECT_EQ(listing["runs"][0]["runId"], market["runId"]);
  EXPECT_TRUE(listing["runs"][0]["totalReturnPct"].is_null());
  EXPECT_EQ(kind_of_failure([&] { stored_run_document(connection(), market["runId"].get<std::string>()); }),
            ErrorKind::kCorruption);
}

}  // namespace
}  // namespace quorvane::quant::backtest
