#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_seeds.h"
#include "support/temp_dir.h"

namespace quorvane::quant::strategy {
namespace {

// A quant database as a construction of the service leaves it: schema, then seeding.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { construct(); }

  void construct() {
    db::init_schema(db_);
    ensure_default_strategies(db_);
  }

  std::int64_t count(const std::string& sql) const {
    auto statement = db_.prepare(sql);
    statement.step();
    return statement.integer(0);
  }

  std::string failure_of(const std::function<void()>& call) const {
    try {
      call();
    } catch (const Error& e) {
      return e.what();
    }
    return "(no failure)";
  }

  Json rule_payload(const char* name) const {
    return Json{{"name", name},
                {"dsl", parse_json(R"({"entry": [{"gt": ["close", 1]}], "exit": [{"lt": ["close", 1]}]})")}};
  }

  quorvane::testing::TempDir folder_;
  db::Connection db_ = db::Connection::open(folder_.path() / "quant.sqlite3");
};

TEST_F(Catalogue, SeedsTheTwoRuleStrategiesOnceOnAnEmptyFile) {
  const Json listed = list_strategies(db_);
  ASSERT_EQ(listed.size(), 2u);
  std::set<std::string> names;
  for (const Json& record : listed) {
    names.insert(record["name"].get<std::string>());
    EXPECT_EQ(record["currentVersion"], 1);
  }
  EXPECT_EQ(names, (std::set<std::string>{"均线放量趋势", "趋势回踩观察"}));

  auto seed = db_.prepare(
      "SELECT dsl_json, active FROM strategy_versions WHERE name = '均线放量趋势'");
  ASSERT_TRUE(seed.step());
  EXPECT_EQ(seed.integer(1), 1);
  EXPECT_EQ(seed.text(0),
            R"({"schemaVersion":1,"entry":{"all":[{"cross_up":["ma5","ma20"]},)"
            R"({"gt":["volume_ratio_20",1.2]},{"gt":["close","ma60"]}]},)"
            R"("exit":{"any":[{"cross_down":["ma5","ma20"]},{"gte":["drawdown_since_entry",0.08]}]},)"
            R"("risk":{"positionRatio":0.25,"maxPositions":5,"stopLossPct":0.08,"takeProfitPct":0.0,)"
            R"("slippageBps":5,"commissionRate":0.0003,"stampTaxRate":0.001}})");

  construct();
  EXPECT_EQ(count("SELECT COUNT(*) FROM strategies"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_versions"), 2);
}

TEST_F(Catalogue, FileWithOnlyDeletedStrategiesIsNotSeededAgain) {
  db_.exec("UPDATE strategies SET active = 0");
  construct();
  EXPECT_EQ(count("SELECT COUNT(*) FROM strategies"), 2);
  EXPECT_TRUE(list_strategies(db_).empty());
}

TEST_F(Catalogue, SavingWithAnIdAddsTheNextVersion) {
  const Json first = save_strategy(db_, rule_payload("  均线  "));
  EXPECT_EQ(first["name"], "均线");
  EXPECT_EQ(first["currentVersion"], 1);
  EXPECT_EQ(first["createdAt"], first["updatedAt"]);
  EXPECT_EQ(first["dsl"]["entry"], parse_json(R"({"all":[{"gt":["close",1.0]}]})"));

  Json again = rule_payload("新名字");
  again["id"] = " " + first["id"].get<std::string>() + " ";
  const Json second = save_strategy(db_, again);
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["currentVersion"], 2);
  EXPECT_NE(second["versionId"], first["versionId"]);
  EXPECT_EQ(second["name"], "新名字");

  auto versions = db_.prepare(
      "SELECT version, name, active FROM strategy_versions WHERE strategy_id = ? ORDER BY version");
  versions.bind_all(first["id"].get<std::string>());
  ASSERT_TRUE(versions.step());
  EXPECT_EQ(versions.text(1), "均线");
  EXPECT_EQ(versions.integer(2), 0);
  ASSERT_TRUE(versions.step());
  EXPECT_EQ(versions.text(1), "新名字");
  EXPECT_EQ(versions.integer(2), 1);
}

TEST_F(Catalogue, NamesAndDocumentsFromThePayload) {
  Json payload = parse_json(R"({"name": "", "entry": {"any": [{"gt": ["close", 2]}]},
                                "exit": [{"lt": ["close", 1]}], "risk": {"maxPositions": 9}})");
  const Json saved = save_strategy(db_, payload);
  EXPECT_EQ(saved["name"], kDefaultStrategyName);
  EXPECT_EQ(saved["dsl"]["entry"], parse_json(R"({"any":[{"gt":["close",2.0]}]})"));
  EXPECT_EQ(saved["dsl"]["risk"]["maxPositions"], 9);

  const std::string long_name(100, 'n');
  EXPECT_EQ(save_strategy(db_, rule_payload(long_name.c_str()))["name"], std::string(80, 'n'));
  EXPECT_EQ(save_strategy(db_, rule_payload("同名"))["name"],
            save_strategy(db_, rule_payload("同名"))["name"]);
}

TEST_F(Catalogue, FailedSavesWriteNothing) {
  const std::string seeded = list_strategies(db_)[0]["id"];
  Json bad = rule_payload("x");
  bad["dsl"]["entry"] = Json::array();
  Json bad_with_id = bad;
  bad_with_id["id"] = seeded;
  Json unknown_id = rule_payload("x");
  unknown_id["id"] = "stg_unknown";

  EXPECT_EQ(failure_of([&] { save_strategy(db_, bad); }), "entry condition group is empty");
  EXPECT_EQ(failure_of([&] { save_strategy(db_, bad_with_id); }), "entry condition group is empty");
  EXPECT_EQ(failure_of([&] { save_strategy(db_, unknown_id); }), "strategy not found");
  EXPECT_EQ(failure_of([&] { save_strategy(db_, Json::array()); }),
            "strategy payload must be an object");
  EXPECT_EQ(count("SELECT COUNT(*) FROM strategies"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_versions"), 2);
}

TEST_F(Catalogue, SoftDeletionKeepsAtLeastOneActiveStrategy) {
  const Json listed = list_strategies(db_);
  const std::string first = listed[0]["id"];
  const std::string second = listed[1]["id"];

  EXPECT_EQ(failure_of([&] { delete_strategy(db_, "  "); }), "strategy id is required");
  EXPECT_EQ(failure_of([&] { delete_strategy(db_, "stg_missing"); }), "strategy not found");
  EXPECT_EQ(delete_strategy(db_, " " + first + " "), first);

  EXPECT_EQ(list_strategies(db_).size(), 1u);
  EXPECT_EQ(failure_of([&] { strategy_detail(db_, first); }), "strategy not found");
  Json resave = rule_payload("x");
  resave["id"] = first;
  EXPECT_EQ(failure_of([&] { save_strategy(db_, resave); }), "strategy not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_versions WHERE active = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_versions"), 2);

  // With one active strategy left, even an unknown id is refused for that reason first.
  EXPECT_EQ(failure_of([&] { delete_strategy(db_, "stg_missing"); }),
            "at least one strategy must remain active");
  EXPECT_EQ(failure_of([&] { delete_strategy(db_, second); }),
            "at least one strategy must remain active");
}

TEST_F(Catalogue, UnreadableStoredDocumentReadsAsEmptyObject) {
  const std::string id = list_strategies(db_)[0]["id"];
  auto update = db_.prepare(
      "UPDATE strategy_versions SET dsl_json = '{broken' WHERE strategy_id = ?");
  update.bind_all(id).run();
  EXPECT_EQ(strategy_detail(db_, id).dsl, Json::object());
}

}  // namespace
}  // namespace quorvane::quant::strategy
