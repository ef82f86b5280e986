// Daily bars fetched through the host from a local HTTPS server answering like the K-line
// providers (their hosts mapped to it and its test CA trusted in this test only), imported into a
// real database in a temporary data folder; the command line's fetch-bars on the same host.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/api_test_support.h"
#include "net/test_server.h"
#include "quant/db/connection.h"
#include "quorvane-cli/fetch_bars.h"

namespace quorvane::api {
namespace {

namespace fs = std::filesystem;

class BarFetchTest : public HostApiTest {
 protected:
  static void SetUpTestSuite() { server_ = new testing::HttpsServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  BarFetchTest() : host_(api_.context()) {
    host_.platform = server_->platform();
    host_.proxy = testing::test_proxy_settings();
    host_.pause = [](std::chrono::milliseconds) {};
  }

  Json fetch(const Json& request, const RunControl& control = no_run_control()) const {
    const QuorvaneAPI api(host_);
    return parse_json(
        api.call("quant_fetch_stock_bars", Json::array({dump_json(request)}), control).text);
  }
  // The first column of the first row of sql over the test's database.
  std::string scalar(const std::string& sql) const {
    quant::db::Statement row =
        quant::db::Connection::open(host_.paths.quant_root / "quant.sqlite3").prepare(sql);
    return row.step() ? row.text(0) : "";
  }
  long long backups() const {
    std::error_code error;
    const fs::path folder = host_.paths.quant_root / "backups";
    return fs::exists(folder, error)
               ? std::distance(fs::directory_iterator(folder), fs::directory_iterator())
               : 0;
  }
  void import_first_days(const std::string& code, int days) const {
    Json bars = Json::array();
    for (int i = 0; i < days; ++i) {
      bars.push_back({{"date", "2024-01-0" + std::to_string(2 + i)}, {"open", 1.0},
                      {"high", 1.2}, {"low", 0.9}, {"close", 1.1}, {"volume", 10}});
    }
    api_.call("quant_import_stock_bars", Json::array({code, "旧名", dump_json(bars)}));
  }

  HostContext host_;
  static testing::HttpsServer* server_;
};

testing::HttpsServer* BarFetchTest::server_ = nullptr;

// 600000 and 000001 from the first provider; 300750 in GBK; 000002 from the second when the
// first fails; 600001 suspended (no bars, no error); 000003 unknown to every provider; 000004
// failing everywhere; "60000" not a code.
TEST_F(BarFetchTest, FetchesSeveralCodesAsOneCopyAndOneVersion) {
  import_first_days("600000", 3);  // stored rows: the fetch must copy the database once
  const long long backups_before = backups();
  const std::string versions_before = scalar("SELECT COUNT(*) FROM datasets");

  const Json answer = fetch({{"codes", {"600000", "sz000001", "300750", "000002", "600001",
                                        "000003", "000004", "60000"}}});

  EXPECT_EQ(backups(), backups_before + 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM datasets"), std::to_string(std::stoi(versions_before) + 1));
  EXPECT_EQ(answer["datasetVersion"], scalar("SELECT id FROM datasets ORDER BY rowid DESC"));
  EXPECT_EQ(answer["backup"]["reason"], "stream-import-7-qfq");
  EXPECT_EQ(answer["failedCodes"], Json({"000003", "000004"}));
  EXPECT_EQ(dump_json(answer["stocks"]),
            R"([{"code":"600000","name":"浦发银行","provider":"eastmoney","fetchedRows":30,)"
            R"("importedRows":30,"invalidRows":0,"startDate":"2024-01-02","endDate":"2024-02-12","error":null},)"
            R"({"code":"000001","name":"平安银行","provider":"eastmoney","fetchedRows":25,)"
            R"("importedRows":25,"invalidRows":0,"startDate":"2024-01-02","endDate":"2024-02-05","error":null},)"
            R"({"code":"300750","name":"宁德时代","provider":"eastmoney","fetchedRows":20,)"
            R"("importedRows":20,"invalidRows":0,"startDate":"2024-01-02","endDate":"2024-01-29","error":null},)"
            R"({"code":"000002","name":"万科Ａ","provider":"tencent","fetchedRows":15,)"
            R"("importedRows":15,"invalidRows":0,"startDate":"2024-01-02","endDate":"2024-01-22","error":null},)"
            R"({"code":"600001","name":"停牌股份","provider":"eastmoney","fetchedRows":0,)"
            R"("importedRows":0,"invalidRows":0,"startDate":"","endDate":"","error":null},)"
            R"({"code":"000003","name":"","provider":"","fetchedRows":0,"importedRows":0,)"
            R"("invalidRows":0,"startDate":"","endDate":"","error":"eastmoney: unknown code; tencent: unknown code"},)"
            R"({"code":"000004","name":"","provider":"","fetchedRows":0,"importedRows":0,"invalidRows":0,)"
            R"("startDate":"","endDate":"","error":"eastmoney: HTTP Error 500: Internal Server Error; tencent: HTTP Error 500: Internal Server Error"}])");
  EXPECT_EQ(answer["errors"][0]["code"], "60000");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_bars WHERE code = '600000'"), "30");
  EXPECT_EQ(scalar("SELECT name || ' ' || source FROM daily_bars WHERE code = '000002'"),
            "万科Ａ fetch-tencent");
  EXPECT_EQ(scalar("SELECT volume FROM daily_bars WHERE code = '600000' AND date = '2024-01-02'"),
            "1000.0");
  EXPECT_TRUE(answer["overview"].is_object());
}

TEST_F(BarFetchTest, MissingModeFetchesOnlyTheDaysAfterTheLastStoredOne) {
  import_first_days("600000", 3);  // up to 2024-01-04
  const Json answer = fetch({{"codes", {"600000"}}, {"mode", "missing"}});
  EXPECT_EQ(answer["stocks"][0]["fetchedRows"], 27);
  EXPECT_EQ(answer["stocks"][0]["startDate"], "2024-01-05");
  EXPECT_EQ(scalar("SELECT COUNT(*) || ' ' || MIN(name) FROM daily_bars"), "30 旧名");
  const std::vector<std::string> requests = server_->requests();
  EXPECT_NE(requests.back().find("secid=1.600000"), std::string::npos);
  EXPECT_NE(requests.back().find("&beg=20240105&"), std::string::npos);

  const Json again = fetch({{"codes", {"600000"}}, {"mode", "missing"}});  // up to date
  EXPECT_EQ(again["stocks"][0]["fetchedRows"], 0);
  EXPECT_TRUE(again["datasetVersion"].is_null());
  EXPECT_TRUE(again["failedCodes"].empty());
}

TEST_F(BarFetchTest, ACancelledFetchKeepsWhatItWroteAsOneVersion) {
  RunControl* self = nullptr;
  std::vector<Progress> reports;
  RunControl control([&](const Progress& progress) {
    reports.push_back(progress);
    if (progress.done >= 1) self->cancel();
  });
  self = &control;
  const Json answer = fetch({{"codes", {"600000", "000001", "300750", "000002"}}}, control);

  EXPECT_EQ(answer["cancelled"], true);
  EXPECT_EQ(answer["importedCodes"], 1);
  EXPECT_EQ(answer["cancelledCodes"].size(), 3u);
  EXPECT_TRUE(answer["failedCodes"].empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM datasets"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT code) FROM daily_bars"), "1");
  EXPECT_EQ(scalar("SELECT json_extract(quality_json, '$.cancelled') FROM datasets"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_bars"),
            std::to_string(answer["importedRows"].get<long long>()));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().stage, "stocks");
  EXPECT_EQ(reports.front().total, 4u);
}

TEST_F(BarFetchTest, AllStoredFetchesEveryStoredStock) {
  import_first_days("000001", 2);
  import_first_days("600000", 2);
  const Json answer = fetch({{"allStored", true}, {"adjustment", "hfq"}});
  EXPECT_EQ(answer["requestedCodes"], 2);
  EXPECT_EQ(answer["stocks"][0]["code"], "000001");
  EXPECT_EQ(answer["adjustment"], "hfq");
  EXPECT_TRUE(answer["backup"].is_null());  // nothing stored under hfq
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_bars WHERE adjustment = 'hfq'"), "55");
  EXPECT_EQ(fetch({{"codes", Json::array()}}).dump(), R"({"ok":false,"error":"没有要获取的股票代码"})");
}

TEST_F(BarFetchTest, StorageHealthNamesTheNewestBackup) {
  import_first_days("600000", 2);
  const Json fetched = fetch({{"codes", {"600000"}}});
  const Json health = parse_json(QuorvaneAPI(host_).call("quant_get_storage_health", Json::array()).text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : health.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "database", "columnStore", "newestBackup",
                                            "backupCount", "backupBytes", "disk"}));
  EXPECT_EQ(health["newestBackup"]["path"], fetched["backup"]["path"]);
  EXPECT_GT(health["newestBackup"]["sizeBytes"].get<long long>(), 0);
  EXPECT_EQ(health["backupCount"], 1);
  EXPECT_GT(health["database"]["sizeBytes"].get<long long>(), 0);
  EXPECT_EQ(health["columnStore"]["present"], health["columnStore"]["state"] != "absent");
  EXPECT_GT(health["disk"]["freeBytes"].get<long long>(), 0);
}

TEST_F(BarFetchTest, TheCommandPrintsASummaryAndFailsWhenACodeFailed) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"600000", "000001"}, 0, "2 of 2 stocks imported, 55 rows; 0 failed; dataset "},
      {{"000004", "--missing"}, 3,
       "000004  failed: eastmoney: HTTP Error 500: Internal Server Error; tencent: HTTP Error 500: Internal Server Error\n"
       "0 of 1 stocks imported, 0 rows; 1 failed; dataset none\n"},
      {{"--adjustment"}, 2, ""},
      {{}, 2, ""},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(cli::fetch_bars(c.arguments, host_, no_run_control(), out, err), c.status);
    std::rewind(out);
    char text[512] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, out);
    EXPECT_EQ(std::string(text, read).substr(0, c.out.size()), c.out);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace quorvane::api
