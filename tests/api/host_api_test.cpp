#include <gtest/gtest.h>

#include <regex>

#include "api/api_test_support.h"
#include "api/quant_service.h"
#include "common/error.h"

namespace quorvane::api {
namespace {

TEST(OperationTableTest, DeclaresEveryOperationOnceInOrder) {
  const auto& table = operation_list();
  // 30 of the host and the stores, 25 quant, http_get, then the later quant operations
  ASSERT_EQ(table.size(), 64u);
  EXPECT_EQ(table.front().name, "js_log");
  EXPECT_EQ(table[29].name, "open_log_dir");
  EXPECT_EQ(table[30].name, "quant_get_overview");
  EXPECT_EQ(table[54].name, "quant_open_data_dir");
  EXPECT_EQ(table[55].name, "http_get");
  EXPECT_EQ(table[56].name, "quant_import_bar_files");
  EXPECT_EQ(table[57].name, "quant_list_stocks");
  EXPECT_EQ(table[58].name, "quant_fetch_stock_bars");
  EXPECT_EQ(table[59].name, "quant_get_storage_health");
  EXPECT_EQ(table[60].name, "quant_list_signals");
  EXPECT_EQ(table[61].name, "quant_list_backtest_runs");
  EXPECT_EQ(table[62].name, "quant_get_backtest_run");
  EXPECT_EQ(table.back().name, "quant_delete_backtest_run");
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(find_operation(table[i].name), &table[i]) << table[i].name;
  }
  EXPECT_EQ(describe_operation(*find_operation("quant_import_stock_bars")),
            "quant_import_stock_bars(code, name=\"\", bars_json=\"[]\", source=\"desktop-kline\", "
            "adjustment=\"qfq\")");
}

TEST_F(HostApiTest, RejectsUnknownOperationsAndSurplusArguments) {
  EXPECT_THROW(call("no_such_operation"), Error);
  EXPECT_THROW(call("get_app_version", Json::array({1})), Error);
  EXPECT_THROW(call("js_log", Json::object()), Error);
}

TEST_F(HostApiTest, AnswersPathsAndVersionAsPlainText) {
  const Answer version = call("get_app_version");
  EXPECT_EQ(version.kind, Answer::Kind::plain_text);
  EXPECT_EQ(version.text, "1.3.65");
  EXPECT_EQ(call("get_data_dir").text, data_dir_.string());
  EXPECT_EQ(call("get_log_path").text, api_.context().paths.log_file.string());
  EXPECT_TRUE(std::regex_match(api_.context().paths.log_file.filename().string(),
                               std::regex(R"(quorvane_\d{8}\.log)")));
}

TEST_F(HostApiTest, JsLogPicksTheLevelFromItsNameAndCutsLongMessages) {
  struct Case {
    const char* level;
    const char* logged_as;
  };
  const Case cases[] = {{"warn", "WARNING"}, {"WARN", "WARNING"}, {"Error", "ERROR  "},
                        {"debug", "INFO   "}, {"warning", "INFO   "}, {"", "INFO   "}};
  for (const Case& c : cases) {
    const Answer answer = call("js_log", Json::array({c.level, std::string("from ") + c.level}));
    EXPECT_EQ(answer.kind, Answer::Kind::none);
    EXPECT_NE(log_text().find(std::string("[") + c.logged_as + "] Quorvane | [JS] from " + c.level + "\n"),
              std::string::npos)
        << c.level;
  }
  std::string long_message;
  for (int i = 0; i < 5000; ++i) long_message += "行";
  call("js_log", Json::array({"info", long_message}));
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "行";
  EXPECT_NE(log_text().find("| [JS] " + expected + "\n"), std::string::npos);
}

TEST_F(HostApiTest, OpenFolderWithoutADisplayCreatesTheFolderAndAnswersFalse) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  for (const char* operation : {"open_market_snapshot_dir", "open_export_dir", "open_etf_data_dir"}) {
    const Answer answer = call(operation);
    EXPECT_EQ(answer.kind, Answer::Kind::boolean);
    EXPECT_FALSE(answer.flag);
  }
  EXPECT_TRUE(std::filesystem::is_directory(data_dir_ / "market_snapshots"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir_ / "exports"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir_ / "etf"));
}

TEST_F(HostApiTest, OpenFolderFailureIsLoggedAndAnswersFalse) {
  std::ofstream(data_dir_ / "exports") << "a file in the way";
  const Answer answer = call("open_export_dir");
  EXPECT_FALSE(answer.flag);
  EXPECT_NE(log_text().find("[WARNING] Quorvane | [EXPORT] open export dir failed: "), std::string::npos);
}

TEST_F(HostApiTest, QuantPayloadFailuresAnswerTheEnvelopeAndLogNoSuccess) {
  EXPECT_EQ(call("quant_save_strategy", Json::array({5})).text,
            R"({"ok":false,"error":"payload must be JSON"})");
  EXPECT_NE(log_text().find("[WARNING] Quorvane | [QUANT] save strategy failed: payload must be JSON\n"),
            std::string::npos);

  const Answer scan = call("quant_scan_signals", Json::array({"stg_1", "{not json"}));
  const Json envelope = parse_json(scan.text);
  EXPECT_EQ(envelope["ok"], false);
  EXPECT_FALSE(envelope["error"].get<std::string>().empty());
  EXPECT_NE(log_text().find("[QUANT] scan failed: stg_1 -> " + envelope["error"].get<std::string>()),
            std::string::npos);
  EXPECT_EQ(log_text().find("[QUANT] scan ok="), std::string::npos);
}

TEST_F(HostApiTest, BatchImportTextIsReadWhileWritingAndAFaultyTextFailsWhole) {
  const std::string items =
      R"([{"code":"600000","name":"甲","bars":[{"date":"2024-01-02","open":10,"high":11,)"
      R"("low":9,"close":10.5,"volume":100,"amount":1000}]}])";
  const Json answer =
      parse_json(call("quant_import_many_stock_bars", Json::array({" " + items, "", "qfq"})).text);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["importedRows"], 1);
  EXPECT_TRUE(answer.contains("overview"));
  EXPECT_NE(log_text().find("[QUANT] batch imported"), std::string::npos);

  const std::string faulty = items + "]";
  std::string parse_error;
  try {
    parse_json(faulty);
  } catch (const Error& error) {
    parse_error = error.what();
  }
  EXPECT_EQ(call("quant_import_many_stock_bars", Json::array({faulty, "", "qfq"})).text,
            dump_json(Json{{"ok", false}, {"error", parse_error}}));
  EXPECT_EQ(parse_json(call("quant_get_overview").text)["dataset"]["id"],
            answer["datasetVersion"]);
}

TEST_F(HostApiTest, ListStrategiesFailureCarriesAnEmptyList) {
  // A file where the quant folder belongs makes the service unavailable.
  std::ofstream(data_dir_ / "quant") << "in the way";
  const Json answer = parse_json(call("quant_list_strategies").text);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["strategies"], Json::array());
  EXPECT_NE(log_text().find("[QUANT] list strategies failed: "), std::string::npos);
}

TEST(QuantPayloadTest, ReadsNullTextObjectsAndArrays) {
  const Json list_default = Json::array();
  EXPECT_EQ(parse_quant_payload(nullptr), Json::object());
  EXPECT_EQ(parse_quant_payload("", list_default), Json::array());
  EXPECT_EQ(parse_quant_payload(Json{{"a", 1}}), (Json{{"a", 1}}));
  EXPECT_EQ(parse_quant_payload(Json::array({1, 2})), Json::array({1, 2}));
  EXPECT_EQ(parse_quant_payload("[1,{\"b\":NaN}]").size(), 2u);
  EXPECT_EQ(parse_quant_payload("7"), Json(7));  // any parsed value passes on
  for (const Json& bad : {Json(5), Json(2.5), Json(true)}) {
    try {
      parse_quant_payload(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "payload must be JSON");
    }
  }
  EXPECT_THROW(parse_quant_payload("{oops"), Error);
}

}  // namespace
}  // namespace quorvane::api
