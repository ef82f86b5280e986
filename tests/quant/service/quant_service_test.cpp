#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/error.h"
#include "quant/db/connection.h"
#include "quant/service/quant_local_service.h"
#include "support/temp_dir.h"

namespace quorvane::quant {
namespace {

Json bars(int count, int first_day = 1) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) {
    char date[32];
    std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + (first_day + i - 1) / 28,
                  1 + (first_day + i - 1) % 28);
    rows.push_back(Json{{"date", date}, {"open", 10.0}, {"high", 10.5}, {"low", 9.5},
                        {"close", 10.2}, {"volume", 100.0}, {"amount", 1020.0}});
  }
  return rows;
}

long long count(const QuantLocalService& service, const char* sql) {
  const db::Connection connection = db::Connection::open(service.db_path());
  db::Statement select = connection.prepare(sql);
  select.step();
  return select.integer(0);
}

TEST(QuantService, ConstructionCreatesFolderSchemaAndSeedsOnce) {
  testing::TempDir folder;
  const auto root = folder.path() / "data" / "quant";
  const QuantLocalService first(root);
  EXPECT_TRUE(std::filesystem::exists(root / "quant.sqlite3"));
  const long long strategies = count(first, "SELECT COUNT(*) FROM strategies");
  const QuantLocalService second(root);
  EXPECT_EQ(count(second, "SELECT COUNT(*) FROM strategies"), strategies);
  EXPECT_EQ(count(second, "SELECT COUNT(*) FROM metadata WHERE key = 'schema_version'"), 1);

  const Json overview = second.overview();
  EXPECT_TRUE(overview["dataset"].is_null());
  EXPECT_EQ(overview["bars"], 0);
  EXPECT_EQ(overview["dataHealth"]["status"], "empty");
  EXPECT_EQ(overview["strategies"].size(), static_cast<std::size_t>(strategies));
}

TEST(QuantService, ChangingOperationsAnswerWithAFreshOverviewLast) {
  testing::TempDir folder;
  const QuantLocalService service(folder.path());
  const Json imported = service.import_daily_bars("600000", "", bars(40), "desktop-kline", "qfq");
  EXPECT_EQ(imported.items().begin().key(), "ok");
  EXPECT_EQ((--imported.end()).key(), "overview");
  EXPECT_EQ(imported["overview"]["bars"], 40);
  EXPECT_EQ(imported["overview"]["dataset"]["id"], imported["datasetVersion"]);

  const Json batch = service.import_many_daily_bars(
      Json::array({Json{{"code", "000001"}, {"bars", bars(30)}}}), "desktop-batch-kline", "qfq");
  EXPECT_EQ(batch["overview"]["stocks"], 2);

  const Json removed = service.delete_stock_bars("600000", "qfq");
  EXPECT_EQ((--removed.end()).key(), "overview");
  EXPECT_EQ(removed["overview"]["bars"], 30);
  EXPECT_EQ(service.data_health_summary()["stocks"], 1);
  EXPECT_EQ(service.stock_bar_detail("000001", 30, "qfq")["totalRows"], 30);
}

TEST(QuantService, ConcurrentImportsAllLand) {
  testing::TempDir folder;
  const QuantLocalService service(folder.path());
  std::vector<std::thread> writers;
  std::vector<std::string> failures(4);
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      try {
        for (int round = 0; round < 3; ++round) {
          service.import_daily_bars(std::to_string(600000 + w), "", bars(50, 1 + round * 5), "",
                                    "qfq");
        }
      } catch (const std::exception& error) {
        failures[static_cast<std::size_t>(w)] = error.what();
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  EXPECT_EQ(failures, std::vector<std::string>(4));
  EXPECT_EQ(count(service, "SELECT COUNT(*) FROM daily_bars"), 4 * 60);
  EXPECT_EQ(count(service, "SELECT COUNT(*) FROM datasets"), 12);
}

// A script engine that accepts any code as its cleaned text and runs nothing.
class AcceptingEngine : public strategy::ScriptEngine {
 public:
  std::string validate_strategy_code(const Json& code) const override {
    return "checked:" + code.get<std::string>();
  }
  std::shared_ptr<const strategy::ScriptStrategy> compile(const Json&) const override {
    throw Error("not runnable here");
  }
};

// A plugin runner that accepts any code as its cleaned text and starts nothing.
class AcceptingRunner : public strategy::PluginRunner {
 public:
  std::string validate_code(const Json& code) const override {
    return "checked:" + code.get<std::string>();
  }
  std::unique_ptr<strategy::PluginSession> open(const Json&, double) const override {
    throw Error("not runnable here");
  }
};

TEST(QuantService, ScriptStrategiesGoThroughTheEngineHandedIn) {
  quorvane::testing::TempDir folder;
  const Json script =
      Json{{"name", "s"}, {"dsl", {{"mode", "python"}, {"code", "def entry(ctx): return True"}}}};
  try {
    QuantLocalService(folder.path()).save_strategy(script);
    FAIL() << "saved without an engine";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "python strategies are not supported in this build");
    EXPECT_EQ(e.kind(), ErrorKind::kNotSupported);
  }
  const QuantLocalService service(folder.path(), std::make_shared<AcceptingEngine>());
  const Json saved = service.save_strategy(script);
  EXPECT_EQ(saved["dsl"]["python"]["code"], "checked:def entry(ctx): return True");
}

// Long runs of blanks inside a function header are scanned, not matched by backtracking.
TEST(QuantService, LongBlankRunsInScriptCodeAreTold) {
  quorvane::testing::TempDir folder;
  const QuantLocalService service(folder.path(), std::make_shared<AcceptingEngine>(),
                                  std::make_shared<AcceptingRunner>());
  const Json inline_script = service.save_strategy(
      Json{{"name", "s"}, {"code", "def" + std::string(50'000, ' ') + "x"}});
  EXPECT_EQ(inline_script["dsl"]["mode"], "python");

  const std::string header = "def initialize" + std::string(2'000'000, ' ') + "(context)";
  const Json plugin = service.save_strategy(Json{{"name", "p"}, {"pythonCode", header}});
  EXPECT_EQ(plugin["dsl"]["mode"], "python_plugin");
  EXPECT_EQ(plugin["dsl"]["python"]["code"], "checked:" + header);  // reached the plugin check
}

TEST(QuantService, UnknownStrategyIsNotFound) {
  quorvane::testing::TempDir folder;
  const QuantLocalService service(folder.path());
  try {
    service.scan_signals("stg", Json::object());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kNotFound);
  }
}

}  // namespace
}  // namespace quorvane::quant
