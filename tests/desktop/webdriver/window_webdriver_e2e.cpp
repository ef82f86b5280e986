// The real window driven through WebKitWebDriver (run under xvfb-run): the program starts in
// automation mode on a data folder holding the synthetic market, the flows click through the
// pages, keep a screenshot of each in <build>/desktop-e2e/ and print the timings they measure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "desktop/webdriver/market_data_folder.h"
#include "desktop/webdriver/webdriver_service.h"
#include "desktop/webdriver/webdriver_session.h"
#include "support/temp_dir.h"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Small enough to import in a moment under the sanitizers, large enough for every section: the
// data folder starts with kStocks of them, the window's import adds the others.
constexpr int kStocks = 12;
constexpr int kMarketStocks = 16;

bench::SyntheticMarketOptions test_market() {
  bench::SyntheticMarketOptions market;
  market.stocks = kMarketStocks;
  market.trading_days = 400;
  return market;
}

// One page of the window: its address, the link that leads to it and an element it shows once
// drawn.
struct Page {
  const char* name;  // also the screenshot's name
  const char* address;
  const char* link;
  const char* drawn;
};

const Page kRotation{"rotation", "quorvane://app/sector-rotation-dashboard.html",
                     "nav a[href='sector-rotation-dashboard.html']", "#version:not(:empty)"};
const Page kDesk{"desk", "quorvane://app/app_temp.html", "nav a[href='app_temp.html']",
                 "#stats .stat"};
const Page kEtf{"etf", "quorvane://app/etf-dashboard.html", "nav a[href='etf-dashboard.html']",
                "#version:not(:empty)"};
constexpr const char* kErrorBanner = "[data-testid=error-banner]";

void report_timing(const std::string& what, Clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
  std::printf("[ TIMING   ] %s: %lld ms\n", what.c_str(), static_cast<long long>(ms.count()));
  std::fflush(stdout);
}

class WebDriverE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const std::optional<fs::path> driver = find_webdriver();
    if (!driver) GTEST_SKIP() << "WebKitWebDriver is not installed (package webkit2gtk-driver)";
    market_ = import_synthetic_market(bin() / "quorvane-cli", data(), scratch("import"),
                                      test_market(), kStocks);
    ASSERT_TRUE(market_.imported) << market_.summary;
    // The program inherits the driver's environment; its file dialog answers the further bars.
    service_.emplace(*driver, std::map<std::string, std::string>{
                                  {"QUORVANE_APP_DATA_DIR", data().string()},
                                  {"QUORVANE_QUIET_IMPORT", "1"},
                                  {"QUORVANE_AUTOMATION_PICK", market_.further_bars.string()}},
                     scratch("driver"));
    ASSERT_TRUE(service_->wait_until_ready()) << read_text(temp_ / "driver" / "stderr.txt");
  }

  static fs::path bin() { return QUORVANE_BIN_DIR; }
  fs::path data() const { return temp_ / "data"; }
  fs::path scratch(const std::string& name) const {
    fs::create_directories(temp_ / name);
    return temp_ / name;
  }
  static fs::path screenshot_of(const std::string& name) {
    return bin().parent_path() / "desktop-e2e" / (name + ".png");
  }

  // Starts the program through the driver and waits until its start page has drawn.
  void launch() {
    const Clock::time_point started = Clock::now();
    const Json options{{"binary", (bin() / "quorvane").string()}, {"args", Json::array({"--automation"})}};
    session_ = std::make_unique<WebDriverSession>(
        service_->url(), Json{{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}});
    report_timing("session started after launch", started);
    session_->wait_for(kRotation.drawn);
    report_timing("start page interactive after launch", started);
  }

  // Follows page's link from the page shown now and waits until it has drawn.
  void open(const Page& page) {
    const Clock::time_point clicked = Clock::now();
    session_->click(session_->wait_for(page.link));
    session_->wait_until("return location.href === " + Json(page.address).dump() + ";",
                         std::string("the address of ") + page.name);
    session_->wait_for(page.drawn);
    report_timing(std::string("page ") + page.name + " drawn after its link was clicked", clicked);
  }

  fs::path log_file() const {
    for (const auto& entry : fs::directory_iterator(data() / "logs")) return entry.path();
    return {};
  }

  // Ends the session; the driver closes the window, and the program ends as after a user's close.
  void close_and_check_the_log() {
    session_->close();
    EXPECT_TRUE(wait_for_text(log_file(), "应用正常退出", service_->process()));
    const std::string log = read_text(log_file());
    EXPECT_NE(log.find("[JS] JS日志桥接已就绪"), std::string::npos) << log;
    for (const char* fault : {"[JS] UNCAUGHT", "[JS] PROMISE REJECTION"}) {
      EXPECT_EQ(log.find(fault), std::string::npos) << log;
    }
  }

  // Saves what the window shows and checks that no failure is on display.
  void capture(const std::string& name) {
    session_->screenshot(screenshot_of(name));
    for (const Element& banner : session_->find_all(kErrorBanner)) {
      ADD_FAILURE() << name << " shows a failure: " << session_->text(banner);
    }
  }

  TempDir temp_;
  MarketFolders market_;
  std::optional<WebDriverService> service_;
  std::unique_ptr<WebDriverSession> session_;
};

TEST_F(WebDriverE2E, ClicksThroughThePagesAndTheWorkbenchShowsTheImportedStocks) {
  launch();
  EXPECT_EQ(session_->capabilities()["browserName"], "QuorvaneDesk");
  EXPECT_EQ(session_->current_url(), kRotation.address);
  capture(kRotation.name);

  open(kDesk);
  session_->wait_until("return document.querySelectorAll('#stocks tr').length === " +
                           std::to_string(kStocks),
                       "the workbench's stock list");
  EXPECT_NE(session_->text(session_->wait_for("#stocks")).find("600000"), std::string::npos);
  capture(kDesk.name);

  open(kEtf);
  capture(kEtf.name);
  open(kRotation);
  close_and_check_the_log();
}

TEST_F(WebDriverE2E, TheFileDialogAnswersWithTheTestsChoiceAndThePageGetsOnlyItsToken) {
  launch();
  const Json answer = session_->execute("return window.QuorvaneRun.chooseFiles({folder: true});");
  EXPECT_EQ(answer["names"], Json::array({"more-bars"})) << answer.dump();
  EXPECT_EQ(answer["folder"], true);
  EXPECT_TRUE(answer["token"].is_string()) << answer.dump();
  EXPECT_EQ(answer.dump().find(market_.further_bars.parent_path().string()), std::string::npos);
  close_and_check_the_log();
  EXPECT_NE(read_text(log_file()).find("已选择文件夹: " + market_.further_bars.string()),
            std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
