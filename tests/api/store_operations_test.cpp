// The store operations as a page calls them: answer forms, failure forms and log lines.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "api/quorvane_api.h"
#include "common/log_handlers.h"
#include "platform/system_platform.h"
#include "support/captured_log.h"

namespace quorvane::api {
namespace {

namespace fs = std::filesystem;

// Runs a real API over a temporary data folder and captures its log lines in lines_. The folder
// name holds only the process id, so tests in one process share it and rely on the constructor to
// empty it.
class StoreOperationsTest : public ::testing::Test {
 protected:
  StoreOperationsTest()
      : dir_(fs::temp_directory_path() / ("quorvane-store-ops-" + std::to_string(::getpid()))),
        api_({app::AppPaths::for_data_dir(dir_, std::chrono::system_clock::now()),
              platform::make_system_platform()}) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Drops handlers left from elsewhere, so that lines_ receives the log through a single
    // handler.
    log::remove_handlers();
    log::add_handler(std::make_unique<testing::CapturedLog>(lines_));
  }
  ~StoreOperationsTest() override {
    // The handler writes into lines_, so it has to go before the members are destroyed.
    log::remove_handlers();
    fs::remove_all(dir_);
  }

  // Returns the answer as the text a page would get. A braced list at the call sites becomes the
  // JSON array of arguments.
  std::string call(std::string_view operation, Json arguments = Json::array()) {
    return answer_text(api_.call(operation, arguments));
  }
  // The last log line, from its level on ("[INFO   ] Quorvane | message").
  std::string last_line() const {
    if (lines_.empty()) return "";
    const std::string& line = lines_.back();
    // Cuts off the time stamp, which changes from run to run and holds no bracket of its own.
    return line.substr(line.find('['));
  }

  fs::path dir_;
  QuorvaneAPI api_;
  std::vector<std::string> lines_;
};

// Walks through one file's life: missing, saved, given bad input, then damaged on disk. A missing
// file yields the default state silently, while a damaged one yields the same default with a
// warning.
TEST_F(StoreOperationsTest, DashboardStateAnswersAndLines) {
  const std::string default_state = call("load_dashboard_state");
  // Finding the text at position 0 makes this a prefix test; the rest of the default state is not
  // pinned down here.
  EXPECT_EQ(default_state.rfind(R"({"watchList":[],"stockWatchList":[])", 0), 0u);
  EXPECT_TRUE(lines_.empty());

  // Only tradePlans is sent, so plans=1 and each absent list is counted as 0.
  EXPECT_EQ(call("save_dashboard_state", {R"({"tradePlans": [{"id": "p", "code": "600519"}]})"}), "true");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [STATE] save dashboard state: watchList=0, stockWatchList=0, "
                         "stockSignalHistory=0, snapshots=0, pool=0, plans=1");
  call("load_dashboard_state");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [STATE] load dashboard state: watchList=0, stockWatchList=0, "
                         "stockSignalHistory=0, snapshots=0, pool=0, plans=1");

  // Unparsable text answers false instead of throwing. The log check compares just the prefix, as
  // the parser's own message follows it.
  EXPECT_EQ(call("save_dashboard_state", {"{oops"}), "false");
  EXPECT_EQ(last_line().rfind("[WARNING] Quorvane | [STATE] save dashboard state failed: ", 0), 0u);

  // The temporary stream closes at the end of this statement, so the damaged text is on disk
  // before the load.
  std::ofstream(dir_ / "dashboard_state.json") << "[broken";
  EXPECT_EQ(call("load_dashboard_state"), default_state);
  EXPECT_EQ(last_line().rfind("[WARNING] Quorvane | [STATE] load dashboard state failed: ", 0), 0u);
}

TEST_F(StoreOperationsTest, UiSettingsAnswers) {
  EXPECT_EQ(call("get_ui_settings"), R"({"ok":true,"settings":{}})");
  // The value is trimmed and lowercased before it is checked: " Light" is stored as "light".
  EXPECT_EQ(call("save_ui_settings", {R"({"theme": " Light"})"}), R"({"ok":true,"settings":{"theme":"light"}})");
  EXPECT_EQ(call("save_ui_settings", {R"({"theme": "blue"})"}), R"({"ok":false,"error":"主题设置无效"})");
  EXPECT_EQ(last_line(), "[WARNING] Quorvane | [UI] settings write failed: 主题设置无效");
  // The refused "blue" has not disturbed the theme saved before it.
  EXPECT_EQ(call("get_ui_settings"), R"({"ok":true,"settings":{"theme":"light"}})");
}

// Follows one snapshot from save to delete. The steps build on each other: the skipped save, the
// history search, the list and the load all need the file written first.
TEST_F(StoreOperationsTest, MarketSnapshotAnswersAndLines) {
  const std::string path = (dir_ / "market_snapshots" / "20240611.json").string();
  // The counts in the log come from the lists sent: one sector, one limitUps entry, and 0 for the
  // absent concepts.
  EXPECT_EQ(call("save_market_snapshot", {R"({"tradeDate": "20240611", "savedAt": "2024-06-11T15:00:00",
                                              "sectors": [1], "limitUps": [{"code": "000001"}]})"}),
            R"({"ok":true,"path":")" + path + R"(","history":1})");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [SNAPSHOT] saved " + path +
                             ": sectors=1, concepts=0, limitUps=1, history=1");

  // A second save for the same trade date, but with a savedAt years later, is skipped. The answer
  // still says ok, so a caller has to look at "skipped" to learn that nothing was written.
  EXPECT_EQ(call("save_market_snapshot", {R"({"tradeDate": "20240611", "savedAt": "2099-01-01T00:00:00"})"}),
            R"({"ok":true,"skipped":true,"reason":"stale_trade_date","path":")" + path + R"(","history":1})");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [SNAPSHOT] skipped stale overwrite " + path +
                             ": tradeDate=20240611, savedAt=2099-01-01T00:00:00");

  // The market prefix is dropped, so SZ000001 matches the stored 000001. Finding it also shows
  // that the skipped save left the first snapshot in place.
  Json found = parse_json(call("find_stock_history", {"SZ000001"}));
  EXPECT_EQ(found["records"].size(), 1u);
  // The failure still carries an empty records list, so a page can read that field either way.
  EXPECT_EQ(call("find_stock_history", {"123"}), R"({"ok":false,"error":"invalid stock code","records":[]})");
  EXPECT_EQ(last_line(), "[WARNING] Quorvane | [SNAPSHOT] find stock history failed: 123 -> invalid stock code");

  EXPECT_EQ(parse_json(call("list_market_snapshots"))["snapshots"][0]["date"], "20240611");
  // Both date spellings reach the same file, 20240611.json.
  EXPECT_EQ(parse_json(call("load_market_snapshot", {"2024-06-11"}))["data"]["tradeDate"], "20240611");
  EXPECT_EQ(call("delete_market_snapshot", {"20240611"}), R"({"ok":true,"date":"20240611"})");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [SNAPSHOT] deleted " + path);
  EXPECT_EQ(call("load_market_snapshot", {"20240611"}), R"({"ok":false,"error":"snapshot not found: 20240611.json"})");
  EXPECT_EQ(last_line(), "[WARNING] Quorvane | [SNAPSHOT] load market snapshot failed: 20240611 -> "
                         "snapshot not found: 20240611.json");
}

TEST_F(StoreOperationsTest, ReportCacheAnswersAndLines) {
  // An absent cache is an ordinary answer and leaves no log line, unlike the refused saves further
  // down.
  EXPECT_EQ(call("load_financial_report_cache", {"600519"}), R"({"ok":false,"error":"not_found"})");
  EXPECT_TRUE(lines_.empty());

  const std::string path = (dir_ / "financial_reports" / "600519.json").string();
  // The data is passed as a JSON value here and as JSON text in later calls; both are accepted.
  // SH600519 is stored under its six digits.
  EXPECT_EQ(call("save_financial_report_cache", {"SH600519", Json{{"a", 1}}}), R"({"ok":true,"path":")" + path + "\"}");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [FINANCE] saved cache 600519: " + path);
  Json loaded = parse_json(call("load_financial_report_cache", {"600519"}));
  // The outer "data" belongs to the answer and the inner one to the stored record, which wraps
  // what was saved.
  EXPECT_EQ(loaded["data"]["data"], Json({{"a", 1}}));
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [FINANCE] load cache 600519: " + path);

  EXPECT_EQ(call("save_financial_report_cache", {"60051", "{}"}), R"({"ok":false,"error":"invalid stock code"})");
  EXPECT_EQ(last_line(), "[WARNING] Quorvane | [FINANCE] save cache failed: 60051 -> invalid stock code");

  // The key is made fit for a file name: outer spaces go, and the slash and the inner space each
  // become "_". The count of 2 is the length of rows.
  call("save_event_calendar_cache", {" 2024/06 财报 ", R"({"rows": [1, 2]})"});
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [EVENTS] saved cache 2024_06_财报: rows=2");
  // Valid JSON is not enough: an array is refused because the cache has to be an object.
  call("save_earnings_radar_cache", {"2024-06-30", "[]"});
  EXPECT_EQ(last_line(), "[WARNING] Quorvane | [EARNINGS] save cache failed: 2024-06-30 -> "
                         "earnings radar cache must be an object");
}

TEST_F(StoreOperationsTest, EtfAndExportAnswersAndLines) {
  EXPECT_EQ(call("load_etf_cache"), R"({"ok":false,"error":"not_found"})");
  const std::string cache = (dir_ / "etf" / "cache" / "etf_spot_latest.json").string();
  EXPECT_EQ(call("save_etf_cache", {R"({"rows": [1, 2, 3]})"}), R"({"ok":true,"path":")" + cache + "\"}");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [ETF] saved cache: rows=3");
  EXPECT_EQ(parse_json(call("load_etf_cache"))["data"]["rows"].size(), 3u);
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [ETF] load cache: " + cache);

  const std::string snapshots = (dir_ / "etf" / "snapshots").string();
  // The trade date loses its dashes to form the file name, 20240612.json.
  EXPECT_EQ(call("save_etf_snapshot", {Json{{"tradeDate", "2024-06-12"}, {"rows", {1}}}}),
            R"({"ok":true,"path":")" + snapshots + R"(/20240612.json","dir":")" + snapshots + "\"}");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [ETF] saved snapshot " + snapshots + "/20240612.json: rows=1");

  const std::string exports = (dir_ / "exports").string();
  // The "../" is dropped and ":" and "?" become "_", so the file stays in the exports folder as
  // a_b_.txt. The two characters of text take three UTF-8 bytes each, hence the 6 bytes in the
  // log.
  EXPECT_EQ(call("save_export_file", {"../a:b?.txt", "导出"}),
            R"({"ok":true,"path":")" + exports + R"(/a_b_.txt","dir":")" + exports + "\"}");
  EXPECT_EQ(last_line(), "[INFO   ] Quorvane | [EXPORT] saved " + exports + "/a_b_.txt (6 bytes)");
  // 20 × 1024 × 1024 + 1 bytes, one more than 20 MiB, is refused.
  EXPECT_EQ(call("save_export_file", {"big.txt", std::string(20971521, 'a')}),
            R"({"ok":false,"error":"export file is too large"})");
  EXPECT_EQ(last_line(), "[WARNING] Quorvane | [EXPORT] save failed: export file is too large");
}

}  // namespace
}  // namespace quorvane::api
