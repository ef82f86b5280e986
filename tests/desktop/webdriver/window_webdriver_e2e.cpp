// The real window driven through WebKitWebDriver (run under xvfb-run): the program starts in
// automation mode on a data folder holding the synthetic market, the flows click through the
// pages, keep a screenshot of each in <build>/desktop-e2e/ and print the timings they measure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "desktop/webdriver/market_data_folder.h"
#include "desktop/webdriver/webdriver_service.h"
#include "desktop/webdriver/webdriver_session.h"
#include "desktop/e2e/desktop_process.h"
#include "net/test_server.h"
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

// One page of the window: its address and the navigation link that leads to it.
struct Page {
  const char* name;  // also the screenshot's name
  const char* address;
  const char* link;
};

const Page kRotation{"rotation", "quorvane://app/sector-rotation-dashboard.html",
                     "[data-testid=nav-rotation]"};
const Page kDesk{"desk", "quorvane://app/app_temp.html", "[data-testid=nav-desk]"};
const Page kEtf{"etf", "quorvane://app/etf-dashboard.html", "[data-testid=nav-etf]"};
// Present once a page has drawn its first content.
constexpr const char* kPageReady = "[data-testid=page-ready]";
constexpr const char* kErrorBanner = "[data-testid=error-banner]";

// One section of the workbench: its id (nav-section-<id>) and an element only it shows.
struct Section {
  const char* id;
  const char* drawn;
};

const Section kData{"data", "[data-testid=overview]"};
const Section kStrategies{"strategies", "[data-testid=stock-backtest]"};
const Section kResearch{"research", "[data-testid=market-backtest]"};
const Section kSignals{"signals", "[data-testid=signal-generate]"};
const Section kPortfolios{"portfolios", "[data-testid=paper-accounts]"};
// In the order the flow visits them, ending where the workbench opens.
const Section kSections[] = {kStrategies, kResearch, kSignals, kPortfolios, kData};

std::string stock_count_text(int stocks) { return std::to_string(stocks) + " 只"; }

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
    std::map<std::string, std::string> env = program_env_;
    env.insert({{"QUORVANE_APP_DATA_DIR", data().string()},
                {"QUORVANE_QUIET_IMPORT", "1"},
                {"QUORVANE_AUTOMATION_PICK", market_.further_bars.string()}});
    service_.emplace(*driver, env, scratch("driver"));
    ASSERT_TRUE(service_->wait_until_ready()) << read_text(temp_ / "driver" / "stderr.txt");
  }

  // After a failure: what the program said (its output reaches the driver's) and its log.
  void TearDown() override {
    if (!HasFailure()) return;
    try {
      if (session_) session_->screenshot(screenshot_of(std::string("failed-") + test_name()));
    } catch (const WebDriverError&) {
      // The window is gone: its output and log below tell why.
    }
    std::printf("--- program output ---\n%s\n--- log ---\n%s\n",
                tail(read_text(temp_ / "driver" / "stderr.txt")).c_str(),
                fs::exists(data() / "logs") ? tail(read_text(log_file())).c_str() : "");
  }
  static int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  bool page_shows(const std::string& text) {
    return session_->execute("return document.body.innerText.includes(arguments[0]);",
                             Json::array({text})) == true;
  }
  void wait_until_page_shows(const std::string& text) {
    session_->wait_until("return document.body.innerText.includes(" + Json(text).dump() + ");",
                         "the page showing " + text);
  }
  static std::string test_name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  static std::string tail(const std::string& text) {
    constexpr std::size_t kShown = 6000;
    return text.size() <= kShown ? text : text.substr(text.size() - kShown);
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
    ++launches_;
    const Clock::time_point started = Clock::now();
    const Json options{{"binary", (bin() / "quorvane").string()}, {"args", Json::array({"--automation"})}};
    session_ = std::make_unique<WebDriverSession>(
        service_->url(), Json{{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}});
    report_timing("session started after launch", started);
    session_->wait_for(kDesk.link);
    report_timing("start page navigation clickable after launch", started);
    session_->wait_for(kPageReady);
    report_timing("start page ready (its board answered) after launch", started);
    const Json page_clock = session_->execute(
        "return [Math.round(performance.now()), Math.round(window.quorvanePageStartedMs || -1)];");
    std::printf("[ TIMING   ] start page says: ready %s ms after its load began, mounted in %s ms\n",
                page_clock[0].dump().c_str(), page_clock[1].dump().c_str());
  }

  // Follows page's link from the page shown now and waits until it has drawn.
  void open(const Page& page) {
    const Clock::time_point clicked = Clock::now();
    session_->click(session_->wait_for(page.link));
    session_->wait_until("return location.href === " + Json(page.address).dump() + ";",
                         std::string("the address of ") + page.name);
    session_->wait_for(kPageReady);
    report_timing(std::string("page ") + page.name + " drawn after its link was clicked", clicked);
  }

  // Switches the workbench to section and waits until it shows.
  void show(const Section& section) {
    const Clock::time_point clicked = Clock::now();
    session_->click(session_->wait_for(std::string("[data-testid=nav-section-") + section.id + "]"));
    session_->wait_for(section.drawn);
    report_timing(std::string("section ") + section.id + " shown after its button was clicked",
                  clicked);
  }

  // The workbench's own measure of each section switch, as its log lines give it.
  void report_page_timings() {
    std::istringstream lines(read_text(log_file()));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find("[JS] 切换到");
      if (at != std::string::npos) std::printf("[ TIMING   ] page says: %s\n", line.substr(at + 5).c_str());
    }
  }

  fs::path log_file() const {
    for (const auto& entry : fs::directory_iterator(data() / "logs")) return entry.path();
    return {};
  }

  // Ends the session; the driver closes the window, and the program ends as after a user's close
  // (once per launch: a test may open the window again on the same data folder).
  void close_and_check_the_log() {
    session_->close();
    const Clock::time_point closed = Clock::now();
    while (occurrences(read_text(log_file()), "应用正常退出") < launches_ && before_deadline(closed)) {
      std::this_thread::sleep_for(kPollInterval);
    }
    const std::string log = read_text(log_file());
    EXPECT_EQ(occurrences(log, "应用正常退出"), launches_) << "the program did not end";
    EXPECT_NE(log.find("[JS] JS日志桥接已就绪"), std::string::npos) << log;
    for (const char* fault : {"[JS] UNCAUGHT", "[JS] PROMISE REJECTION"}) {
      EXPECT_EQ(log.find(fault), std::string::npos) << log;
    }
  }

  // Sets a form field as a person's typing or choosing would, so that the page's bindings see it.
  void set_field(const std::string& css, const std::string& value) {
    session_->wait_for(css);
    session_->execute(
        "const el = document.querySelector(arguments[0]); el.value = arguments[1];"
        "el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true}));"
        "return true;",
        Json::array({css, value}));
  }

  // Types a code into a stock picker and takes the first match with Enter.
  void pick_stock(const std::string& picker, const std::string& code) {
    const Element input = session_->wait_for(picker + " input");
    session_->type(input, code);
    session_->type(input, "\uE007");
  }

  // Places an order of lots and waits for the answer: a refusal naming refusal, or none.
  void place_order(const char* side, const char* lots, const std::string& refusal) {
    set_field("[data-testid=order-side]", side);
    set_field("[data-testid=order-lots]", lots);
    session_->click(session_->wait_for("[data-testid=order-submit]"));
    if (!refusal.empty()) session_->wait_for_text("[data-testid=order-refusal]", refusal);
  }

  // Saves what the window shows and checks that no failure is on display.
  void capture(const std::string& name) {
    session_->screenshot(screenshot_of(name));
    for (const Element& banner : session_->find_all(kErrorBanner)) {
      ADD_FAILURE() << name << " shows a failure: " << session_->text(banner);
    }
  }

  TempDir temp_;
  // Further environment of the program, set by a fixture before SetUp starts the driver.
  std::map<std::string, std::string> program_env_;
  int launches_ = 0;
  MarketFolders market_;
  std::optional<WebDriverService> service_;
  std::unique_ptr<WebDriverSession> session_;
};

TEST_F(WebDriverE2E, ClicksThroughEveryPageAndSection) {
  launch();
  EXPECT_EQ(session_->capabilities()["browserName"], "QuorvaneDesk");
  EXPECT_EQ(session_->current_url(), kRotation.address);
  capture(kRotation.name);

  open(kDesk);
  session_->wait_for_text("[data-testid=stock-list] h2", stock_count_text(kStocks));
  capture("desk-data");
  for (const Section& section : kSections) {
    show(section);
    capture(std::string("desk-") + section.id);
  }

  open(kEtf);
  capture(kEtf.name);
  open(kRotation);
  close_and_check_the_log();
  report_page_timings();
}

TEST_F(WebDriverE2E, ImportsTheFolderChosenInTheDialogAndDrawsAStocksBars) {
  launch();
  open(kDesk);
  session_->wait_for_text("[data-testid=stock-list] h2", stock_count_text(kStocks));
  session_->click(session_->wait_for("[data-testid=import-choose-folder]"));
  session_->wait_for_text("[data-testid=import-chosen]", "more-bars");
  const Clock::time_point started = Clock::now();
  session_->click(session_->wait_for("[data-testid=import-start]"));
  session_->wait_for_text("[data-testid=import-summary]",
                          std::to_string(kMarketStocks - kStocks) + " 个文件导入");
  session_->wait_for_text("[data-testid=stock-list] h2", stock_count_text(kMarketStocks));
  report_timing("folder of " + std::to_string(kMarketStocks - kStocks) + " files imported", started);
  EXPECT_EQ(session_->execute("return document.body.innerText.includes(arguments[0]);",
                              Json::array({market_.further_bars.string()})),
            false) << "the page shows only the folder's name";
  capture("desk-import");

  session_->click(session_->wait_for("[data-testid=stock-list] [data-testid=table-row]"));
  session_->wait_for("[data-testid=stock-detail] [data-testid=kline-chart] canvas");
  session_->screenshot(session_->wait_for("[data-testid=stock-detail]"), screenshot_of("desk-stock"));
  close_and_check_the_log();
  EXPECT_NE(read_text(log_file()).find("已选择文件夹: " + market_.further_bars.string()),
            std::string::npos);
}

TEST_F(WebDriverE2E, RunsABacktestAMarketBacktestASignalAndOpensAPaperAccount) {
  launch();
  open(kDesk);
  // Each action: its section, the button that starts it and what shows once it is done.
  struct Action {
    const Section& section;
    const char* start;
    const char* done;
    const char* screenshot;
  };
  const Action actions[] = {
      {kStrategies, "[data-testid=backtest-run]", "[data-testid=backtest-result]", "desk-backtest"},
      {kResearch, "[data-testid=market-run]", "[data-testid=market-result]", "desk-market-backtest"},
      {kSignals, "[data-testid=signal-run]", "[data-testid=signal-card]", "desk-signal"},
  };
  for (const Action& action : actions) {
    show(action.section);
    const Clock::time_point clicked = Clock::now();
    session_->click(session_->wait_for(action.start));
    session_->wait_for(action.done);
    report_timing(std::string(action.screenshot) + " drawn after its button was clicked", clicked);
    capture(action.screenshot);
  }

  show(kPortfolios);
  session_->type(session_->wait_for("[data-testid=paper-name]"), "端到端账户");
  session_->click(session_->wait_for("[data-testid=paper-create]"));
  session_->wait_for_text("[data-testid=paper-accounts]", "端到端账户");
  capture("desk-paper-account");
  close_and_check_the_log();
}

TEST_F(WebDriverE2E, ScansPlacesPaperOrdersRefusedForCashAndTPlusOneAndRecordsHoldings) {
  launch();
  open(kDesk);
  show(kSignals);
  const Clock::time_point scanned = Clock::now();
  session_->click(session_->wait_for("[data-testid=scan-run]"));
  session_->wait_for("[data-testid=scan-summary]");
  report_timing("scan of " + std::to_string(kStocks) + " stocks shown after its button was clicked", scanned);
  capture("desk-scan");

  show(kPortfolios);
  session_->type(session_->wait_for("[data-testid=paper-name]"), "端到端下单");
  set_field("[data-testid=paper-cash]", "20000");
  session_->click(session_->wait_for("[data-testid=paper-create]"));
  session_->wait_for("[data-testid=paper-order]");
  pick_stock("[data-testid=order-code]", "000001");
  place_order("buy", "1000", "现金不足");
  capture("desk-order-refused-cash");
  place_order("buy", "1", "");
  session_->wait_for_text("[data-testid=positions]", "000001");
  place_order("sell", "1", "T+1");
  capture("desk-order-refused-t1");
  session_->click(session_->wait_for("[data-testid=positions] [data-testid=table-row]"));
  session_->wait_for("[data-testid=risk-verdict]");
  capture("desk-technical-risk");

  set_field("[data-testid=event-portfolio]", "");
  set_field("[data-testid=event-portfolio-name]", "端到端持仓");
  pick_stock("[data-testid=event-code]", "000001");
  set_field("[data-testid=event-quantity]", "200");
  set_field("[data-testid=event-price]", "10");
  session_->click(session_->wait_for("[data-testid=event-submit]"));
  session_->wait_for_text("[data-testid=manual-holdings]", "端到端持仓");
  capture("desk-holdings");
  close_and_check_the_log();
}

}  // namespace
}  // namespace quorvane::testing

namespace quorvane::testing {
namespace {

// The window against a local HTTPS server that answers like the providers, under the shipped
// allow-listed names: automation mode maps every one of them to the server and trusts its CA.
class ProviderE2E : public WebDriverE2E {
 protected:
  void SetUp() override {
    server_.emplace(shipped_proxy_hosts());
    // The CA outlives the server: a later start of the program still names it.
    const fs::path ca = scratch("providers") / "ca.pem";
    fs::copy_file(server_->ca_file(), ca);
    program_env_ = {{"QUORVANE_AUTOMATION_RESOLVE", server_->automation_mapping()},
                    {"QUORVANE_AUTOMATION_CA", ca.string()}};
    WebDriverE2E::SetUp();
  }

  // The requests the server answered whose path starts with prefix.
  long requests_to(const std::string& prefix) const {
    long count = 0;
    for (const std::string& line : server_->requests()) count += line.starts_with(prefix) ? 1 : 0;
    return count;
  }

  // Stops the server: from now on every provider is out of reach (connections refused).
  void stop_the_providers() { server_.reset(); }

  std::optional<HttpsServer> server_;
};

constexpr const char* kBoardStatus = "[data-testid=board-status]";
constexpr const char* kSnapshotCount = "[data-testid=snapshot-days] h2";

TEST_F(ProviderE2E, StartPageDrawsTheLiveMarketKeepsItsSnapshotAndShowsItOffline) {
  launch();
  const Clock::time_point started = Clock::now();
  session_->wait_for_text(kBoardStatus, "实时行情");
  session_->wait_for_text("[data-testid=board-table]", "半导体");
  session_->wait_for_text("[data-testid=limit-up-pools]", "中芯国际");
  session_->wait_for_text("[data-testid=market-summary]", "上证指数");
  report_timing("start page live from the local providers after it was ready", started);
  EXPECT_GT(requests_to("/getTopicZTPool"), 0);
  EXPECT_GT(requests_to("/dataapi/limit_up/limit_up_pool"), 0);
  capture("rotation-live");

  session_->click(session_->wait_for("[data-testid=board-tab-concept]"));
  session_->wait_for_text("[data-testid=board-table]", "人形机器人");
  capture("rotation-live-concepts");

  // Saved, listed, loaded as it was, deleted after the page's confirmation.
  session_->click(session_->wait_for("[data-testid=snapshot-save]"));
  session_->wait_for_text(kSnapshotCount, "1 天");
  const Json day = session_->execute(
      "return document.querySelector('[data-testid=snapshot-day] option:nth-child(2)').value;");
  set_field("[data-testid=snapshot-day]", day.get<std::string>());
  session_->wait_for_text(kBoardStatus, "正在查看");
  session_->wait_for_text("[data-testid=limit-up-pools]", "中芯国际");
  capture("rotation-snapshot-loaded");
  session_->click(session_->wait_for("[data-testid=snapshot-delete]"));
  session_->click(session_->wait_for("[data-testid=snapshot-confirm-delete]"));
  session_->wait_for_text(kSnapshotCount, "0 天");
  capture("rotation-snapshot-deleted");

  // The day kept again, then the providers gone: the next start shows the stored day and its age.
  session_->wait_for_text(kBoardStatus, "实时行情");
  session_->click(session_->wait_for("[data-testid=snapshot-save]"));
  session_->wait_for_text(kSnapshotCount, "1 天");
  close_and_check_the_log();

  stop_the_providers();
  launch();
  session_->wait_for_text(kBoardStatus, "保存的快照");
  const std::string status = session_->text(session_->wait_for(kBoardStatus));
  EXPECT_TRUE(status.find("刚刚") != std::string::npos || status.find("分钟前") != std::string::npos)
      << status;
  session_->wait_for_text("[data-testid=board-table]", "半导体");
  session_->wait_for_text("[data-testid=limit-up-pools]", "中芯国际");
  // Once the live attempt has failed, each provider says so, and the stored day stays.
  for (const char* provider : {"quotes", "pool", "reasons"}) {
    session_->wait_for_text(std::string("[data-testid=provider-") + provider + "]", "失败");
  }
  session_->wait_for_text(kBoardStatus, "保存的快照");
  capture("rotation-offline");
  close_and_check_the_log();
}

TEST_F(ProviderE2E, EtfBoardOnlineThenFromItsCacheOffline) {
  launch();
  open(kEtf);
  session_->wait_for_text("[data-testid=etf-status]", "更新于");
  wait_until_page_shows("沪深300ETF");
  capture("etf-live");
  close_and_check_the_log();

  stop_the_providers();
  launch();
  open(kEtf);
  session_->wait_for_text("[data-testid=etf-status]", "缓存的行情");
  wait_until_page_shows("沪深300ETF");
  session_->wait_until(
      "return !document.querySelector('[data-testid=etf-status]').innerText.includes('正在获取');",
      "the failed refresh");
  EXPECT_NE(session_->text(session_->wait_for("[data-testid=etf-status]")).find("缓存的行情"),
            std::string::npos);
  capture("etf-offline");
  close_and_check_the_log();
}

TEST_F(ProviderE2E, WorkbenchFetchesBarsFromTheProvidersAndDrawsTheKLine) {
  launch();
  open(kDesk);
  session_->wait_for_text("[data-testid=stock-list] h2", stock_count_text(kStocks));
  // One stock answered in GBK, one stored already and served only by the second provider, one
  // suspended, one no provider knows.
  set_field("[data-testid=fetch-codes]", "300750 000002 600001 000003");
  set_field("[data-testid=fetch-mode]", "full");
  const Clock::time_point started = Clock::now();
  session_->click(session_->wait_for("[data-testid=fetch-start]"));
  const std::string summary = session_->text(session_->wait_for_text("[data-testid=fetch-summary]", "只导入"));
  report_timing("fetch of 4 codes shown after its button was clicked", started);
  EXPECT_NE(summary.find("2 / 4 只导入"), std::string::npos) << summary;
  EXPECT_GT(requests_to("/api/qt/stock/kline/get?"), 0);
  EXPECT_GT(requests_to("/appstock/app/fqkline/get?"), 0) << "the fallback provider was asked";
  session_->wait_for_text("[data-testid=stock-list] h2", stock_count_text(kStocks + 1));
  capture("desk-fetch");

  const Element filter = session_->wait_for("[data-testid=stock-list] [data-testid=table-filter]");
  session_->type(filter, "300750");
  session_->wait_for_text("[data-testid=stock-list] [data-testid=table-row]", "300750");
  session_->click(session_->wait_for("[data-testid=stock-list] [data-testid=table-row]"));
  session_->wait_for("[data-testid=stock-detail] [data-testid=kline-chart] canvas");
  session_->wait_for_text("[data-testid=stock-detail]", "300750");
  session_->execute("document.querySelector('[data-testid=stock-detail]').scrollIntoView(); return true;");
  capture("desk-fetched-stock");
  close_and_check_the_log();
}

}  // namespace
}  // namespace quorvane::testing
