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
const Section kStock{"stock", "[data-testid=stock-section]"};
const Section kCapital{"capital", "[data-testid=futures-ranking]"};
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

  // The stock view's own measure of the stock just chosen: drawn from the caches, then refreshed.
  void report_stock_timings() {
    const Json ms = session_->execute(
        "const t = document.querySelector('[data-testid=stock-timing]').dataset;"
        "return [Number(t.cachedMs), Number(t.refreshedMs)];");
    std::printf("[ TIMING   ] stock view says: drawn from caches %s ms, refreshed %s ms after the choice\n",
                ms[0].dump().c_str(), ms[1].dump().c_str());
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

  // Clicks start and watches the long-run status it brings, from the first frame it shows:
  // every stage and count it reports is kept, and with cancel_on_progress its cancel button is
  // clicked at the first count the host reports. watched_run() answers {status, progress,
  // cancelled}.
  void start_watching_run(const std::string& start, bool cancel_on_progress) {
    session_->execute(
        "const seen = window.quorvaneE2eRun = {status: false, progress: [], cancelled: false};"
        "const watch = new MutationObserver(() => {"
        "  const status = document.querySelector('[data-testid=run-status]');"
        "  if (!status) return;"
        "  seen.status = true;"
        "  const text = ['run-stage', 'run-count'].map((id) =>"
        "    status.querySelector(`[data-testid=${id}]`)?.textContent.trim() ?? '').join(' ');"
        "  if (seen.progress[seen.progress.length - 1] !== text) seen.progress.push(text);"
        "  if (arguments[1] && !seen.cancelled && /\\d/.test(text)) {"
        "    seen.cancelled = true;"
        "    status.querySelector('[data-testid=run-cancel]').click();"
        "  }"
        "});"
        "watch.observe(document.body, {subtree: true, childList: true, characterData: true});"
        "window.quorvaneE2eWatch = watch;"
        "document.querySelector(arguments[0]).click();"
        "return true;",
        Json::array({start, cancel_on_progress}));
  }
  Json watched_run() {
    return session_->execute(
        "window.quorvaneE2eWatch?.disconnect(); return window.quorvaneE2eRun;");
  }

  // Sets the rows of the optimisation grid: a parameter path and its values on each.
  void set_grid(const std::vector<std::pair<std::string, std::string>>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      session_->click(session_->wait_for("[data-testid=grid-add]"));
      const std::string row =
          "[data-testid=grid-row]:nth-child(" + std::to_string(i + 1) + ") ";
      set_field(row + "[data-testid=grid-path]", rows[i].first);
      set_field(row + "[data-testid=grid-values]", rows[i].second);
    }
  }

  // The number of rows a data table shows (its own count line, "共 N 行").
  std::string table_count(const std::string& table) {
    return session_->text(session_->wait_for(table + " [data-testid=table-count]"));
  }

  // Waits until one of the notices on display shows text.
  void wait_for_notice(const std::string& text) {
    session_->wait_until(
        "return [...document.querySelectorAll('[data-testid^=notice-], [data-testid=error-banner]')]"
        ".some((n) => n.textContent.includes(" + Json(text).dump() + "));",
        "the notice " + text);
  }

  // Clicks the first element matching css whose text holds text.
  void click_with_text(const std::string& css, const std::string& text) {
    session_->wait_until(
        "const found = [...document.querySelectorAll(" + Json(css).dump() + ")]"
        ".find((e) => e.textContent.includes(" + Json(text).dump() + "));"
        "if (found) found.click(); return !!found;",
        css + " showing " + text);
  }

  // Replaces the editor's document through its JSON view and applies it.
  void apply_json(const Json& document) {
    set_field("[data-testid=editor-json]", document.dump());
    session_->click(session_->wait_for("[data-testid=editor-json-apply]"));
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

TEST_F(WebDriverE2E, WritesARuleStrategySavesItAndShowsTheHostsRefusalsWhereTheyPoint) {
  launch();
  open(kDesk);
  show(kStrategies);
  session_->click(session_->wait_for("[data-testid=strategies-tab-editor]"));
  set_field("[data-testid=editor-name]", "端到端规则");
  // Entry: a nested "any" group beside the first comparison, its comparison ma5 above ma20.
  session_->click(session_->wait_for("[data-testid=entry-group] [data-testid=rule-add-group]"));
  set_field("[data-testid=entry-group] [data-testid=rule-group] [data-testid=rule-left]", "ma5");
  // A risk value outside its range is flagged at the field; the one inside is saved.
  const std::string stop_loss = "[data-testid=strategy-editor] [data-testid=risk-stopLossPct]";
  set_field(stop_loss, "0.9");
  session_->wait_for_text("[data-testid=strategy-editor] [data-testid=risk-editor]", "不能大于 0.5");
  set_field(stop_loss, "0.06");
  session_->click(session_->wait_for("[data-testid=editor-save]"));
  session_->wait_for_text("[data-testid=strategy-catalogue]", "端到端规则");
  session_->wait_for_text("[data-testid=strategy-editor] h2", "第 1 版");
  const Json saved = Json::parse(session_->execute(
      "return document.querySelector('[data-testid=editor-json]').value;").get<std::string>());
  EXPECT_EQ(saved["risk"]["stopLossPct"], 0.06) << saved.dump();
  EXPECT_NE(saved["entry"].dump().find("ma5"), std::string::npos) << saved.dump();
  capture("desk-strategy-saved");

  // The host refuses an indicator it does not know, and its own message is what shows.
  set_field("[data-testid=entry-group] [data-testid=rule-group] [data-testid=rule-left]", "no_such_field");
  session_->click(session_->wait_for("[data-testid=editor-save]"));
  session_->wait_for_text("[data-testid=editor-message]", "unsupported indicator: no_such_field");
  session_->screenshot(screenshot_of("desk-strategy-refused"));

  // A plugin script the host's check refuses names its line, and the editor marks that line.
  apply_json({{"mode", "python_plugin"},
              {"python", {{"code", "def on_bar(context, data):\n    signals = []\n    return (\n"}}}});
  session_->click(session_->wait_for("[data-testid=editor-save]"));
  session_->wait_for_text("[data-testid=script-message]", "第 3 行");
  session_->wait_until(
      "const marked = document.querySelector('[data-testid=script-editor] .cm-lintRange-error');"
      "return !!marked && marked.closest('.cm-line').textContent.includes('return (');",
      "the refused line marked in the script editor");
  session_->screenshot(screenshot_of("desk-plugin-refused"));

  // A plugin script that fails while it runs: the worker's error shows with the failed run and,
  // one click away, above the script with the failed line marked.
  apply_json({{"mode", "python_plugin"},
              {"python", {{"code", "def on_bar(context, data):\n    return 1 / 0\n"}}}});
  set_field("[data-testid=editor-name]", "端到端插件");
  session_->click(session_->wait_for("[data-testid=editor-save]"));
  session_->wait_for_text("[data-testid=strategy-editor] h2", "第 2 版");
  session_->click(session_->wait_for("[data-testid=strategies-tab-backtest]"));
  session_->wait_until(
      "const select = document.querySelector('[data-testid=backtest-strategy]');"
      "const option = [...select.options].find((o) => o.textContent.includes('端到端插件'));"
      "if (!option) return false;"
      "select.value = option.value; select.dispatchEvent(new Event('change')); return true;",
      "the saved plugin strategy chosen for the backtest");
  session_->click(session_->wait_for("[data-testid=backtest-run]"));
  session_->wait_for_text("[data-testid=backtest-failure]", "ZeroDivisionError");
  session_->click(session_->wait_for("[data-testid=backtest-show-script]"));
  session_->wait_for_text("[data-testid=script-message]", "第 2 行 ZeroDivisionError: division by zero");
  session_->wait_until(
      "const marked = document.querySelector('[data-testid=script-editor] .cm-lintRange-error');"
      "return !!marked && marked.closest('.cm-line').textContent.includes('return 1 / 0');",
      "the failed line marked in the script editor");
  session_->screenshot(screenshot_of("desk-plugin-failed"));
  close_and_check_the_log();
}

TEST_F(WebDriverE2E, ResearchRunsWithProgressAndCancelAndKeepsRunsToReopenAndCompare) {
  launch();
  open(kDesk);
  show(kResearch);
  // A market backtest under the A-share rules shows its progress until its result, with the
  // count of fills the rules refused for each reason; a second one is cancelled once it reports
  // progress, and leaves no result.
  set_field("[data-testid=market-execution-rules]", "a-share");
  start_watching_run("[data-testid=market-run]", false);
  session_->wait_for("[data-testid=market-result]");
  session_->wait_for_text("[data-testid=skipped-fills] h2", "共");
  EXPECT_EQ(session_->find_all("[data-testid=skipped-fills] [data-testid=skipped-count]").size(), 4u);
  const Json finished = watched_run();
  EXPECT_EQ(finished["status"], true) << finished.dump();
  std::printf("[ PROGRESS ] market backtest showed: %s\n", finished["progress"].dump().c_str());
  capture("desk-market-finished");
  session_->execute(
      "document.querySelector('[data-testid=skipped-fills]').scrollIntoView({block: 'center'});"
      "return true;");
  capture("desk-market-skipped-fills");
  start_watching_run("[data-testid=market-run]", true);
  wait_for_notice("全市场回测：已取消");
  EXPECT_EQ(watched_run()["cancelled"], true);
  session_->wait_until("return !document.querySelector('[data-testid=run-status]');",
                       "the cancelled run's status gone");
  EXPECT_TRUE(session_->find_all("[data-testid=market-result]").empty());
  capture("desk-market-cancelled");

  // An optimisation over a 2 x 2 grid: four trials, the heat map, the best trial's run.
  session_->click(session_->wait_for("[data-testid=research-tab-optimize]"));
  set_grid({{"risk.stopLossPct", "0.05 0.1"}, {"risk.positionRatio", "0.3 0.6"}});
  session_->wait_for_text("[data-testid=grid-count]", "共 4 组");
  session_->click(session_->wait_for("[data-testid=optimize-run]"));
  session_->wait_for("[data-testid=optimize-result]");
  EXPECT_EQ(table_count("[data-testid=optimize-trials]"), "共 4 行");
  session_->wait_until("return document.querySelectorAll('[data-testid=score-chart] canvas').length === 2;",
                       "the score chart and the heat map drawn");
  session_->click(session_->wait_for("[data-testid=optimize-run-best]"));
  const std::string best_title =
      session_->text(session_->wait_for_text("[data-testid=optimize-best-result] h2", "运行 bt_"));
  const std::string best_run = best_title.substr(best_title.find("bt_"));
  capture("desk-optimize");

  // A walk-forward validation: train against test and the overfitting verdict in words.
  session_->click(session_->wait_for("[data-testid=research-tab-validate]"));
  session_->click(session_->wait_for("[data-testid=validate-run]"));
  session_->wait_for("[data-testid=validate-result] [data-testid=validation-table]");
  EXPECT_FALSE(session_->text(session_->wait_for("[data-testid=validate-result] [data-testid=overfit-label]")).empty());
  capture("desk-validate");

  // The stored runs: the best trial's run (the only single-stock one) is reopened, compared with
  // a market run, then deleted.
  session_->click(session_->wait_for("[data-testid=research-tab-runs]"));
  click_with_text("[data-testid=stored-runs] [data-testid=table-row]", "单股");
  session_->wait_for_text("[data-testid=stored-run] h2", best_run);
  session_->wait_for("[data-testid=stored-run] [data-testid=equity-chart] canvas");
  capture("desk-stored-run");
  session_->execute(
      "const select = document.querySelector('[data-testid=stored-run-compare]');"
      "select.value = select.options[1].value; select.dispatchEvent(new Event('change'));"
      "return true;");
  session_->wait_for("[data-testid=stored-run-comparison]");
  session_->wait_for("[data-testid=stored-run] [data-testid=equity-chart] canvas");
  capture("desk-stored-runs-compared");
  session_->execute(
      "document.querySelector('[data-testid=stored-run] [data-testid=equity-chart]')"
      ".scrollIntoView({block: 'center'}); return true;");
  capture("desk-stored-runs-compared-curves");
  const std::string before = table_count("[data-testid=stored-runs]");
  session_->click(session_->wait_for("[data-testid=stored-run-delete]"));
  session_->click(session_->wait_for("[data-testid=stored-run-delete-confirm]"));
  session_->wait_until("return !document.querySelector('[data-testid=stored-run]');", "the deleted run closed");
  session_->wait_until(
      "return document.querySelector('[data-testid=stored-runs] [data-testid=table-count]').textContent"
      " !== " + Json(before).dump() +
      " && ![...document.querySelectorAll('[data-testid=stored-runs] [data-testid=table-row]')]"
      ".some((row) => row.textContent.includes('单股'));",
      "the deleted run gone from the list");
  capture("desk-stored-run-deleted");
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
    server_.emplace(shipped_proxy_hosts(), routes_);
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
  std::vector<fs::path> routes_;  // the server's tables of answers; none: the shared one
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

// The stock and capital views against the local providers. The warehouse holds 贵州茅台 with
// the provider's bars except one day missing and two closes off, so the data check has
// something to show; the futures rankings are made for whatever days the view asks for.
class StockProviderE2E : public ProviderE2E {
 protected:
  void SetUp() override {
    const fs::path answers = fs::path(QUORVANE_TEST_SOURCES) / "fixtures" / "providers";
    routes_ = {answers / "stock_routes.json", answers / "routes.json"};
    ProviderE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cli("quant_import_stock_bars", Json::array({"600519", "贵州茅台",
                                               read_text(answers / "stock" / "stored_600519.json"),
                                               "fixture", "qfq"}));
    const Json holding{{"portfolioId", "mp-e2e"}, {"portfolioName", "端到端持仓"}, {"code", "600519"},
                       {"eventType", "buy"}, {"quantity", 100}, {"price", 1500}, {"tradeDate", "2024-12-02"}};
    cli("quant_record_holding_event", Json::array({holding.dump()}));
  }

  // Calls a host operation through the command line on the program's data folder.
  void cli(const std::string& operation, const Json& args) {
    DesktopProcess call(bin() / "quorvane-cli", {"call", operation, args.dump()},
                        {{"QUORVANE_APP_DATA_DIR", data().string()}}, scratch("cli"));
    ASSERT_EQ(call.wait_for_exit(), 0) << read_text(temp_ / "cli" / "stderr.txt");
    const std::string answer = read_text(temp_ / "cli" / "stdout.txt");
    ASSERT_EQ(answer.find("\"ok\":false"), std::string::npos) << operation << ": " << answer;
  }

  // Saves the part of the window that shows css.
  void capture_part(const std::string& css, const std::string& name) {
    session_->execute("document.querySelector(arguments[0]).scrollIntoView(); return true;", Json::array({css}));
    session_->screenshot(session_->wait_for(css), screenshot_of(name));
  }

  // Opens the stock view and chooses a stock from the search box by its pinyin initials.
  void choose_by_search(const std::string& initials, const std::string& code) {
    show(kStock);
    const Element search = session_->wait_for("[data-testid=stock-search]");
    session_->type(search, initials);
    session_->wait_for_text("[data-testid=stock-search-option]", code);
    session_->type(search, "\uE007");
    wait_for_the_stock(code);
  }

  void wait_for_the_stock(const std::string& code) {
    session_->wait_for_text("[data-testid=stock-title]", code);
    session_->wait_for("[data-testid=stock-timing]:not([data-refreshed-ms=''])");
    report_stock_timings();
  }

  void show_tab(const std::string& tab) {
    session_->click(session_->wait_for("[data-testid=stock-tab-" + tab + "]"));
  }

  std::string text_of(const std::string& css) { return session_->text(session_->wait_for(css)); }
};

TEST_F(StockProviderE2E, ReadsAStockInThreeDimensionsAndTheCapitalViewOnlineThenFromCaches) {
  launch();
  open(kDesk);
  choose_by_search("gzmt", "600519");
  session_->wait_for_text("[data-testid=quote-panel]", "实时");
  session_->wait_for_text("[data-testid=quote-panel]", "1,598.3000");
  const std::string check = text_of("[data-testid=bar-check-panel]");
  EXPECT_NE(check.find("本地 39 根 · 行情源 40 根"), std::string::npos) << check;
  EXPECT_NE(check.find("收盘不一致2"), std::string::npos) << check;
  EXPECT_NE(check.find("仅行情源有1"), std::string::npos) << check;
  capture("stock-price-live");

  show_tab("fundamentals");
  session_->wait_for_text("[data-testid=statements-panel]", "营业总收入");
  session_->wait_for_text("[data-testid=earnings-radar]", "48.4200");
  session_->wait_for_text("[data-testid=event-calendar]", "10派308.76元(含税)");
  session_->wait_for_text("[data-testid=event-calendar]", "2023年年度股东大会");
  capture("stock-fundamentals-live");
  show_tab("money");
  session_->wait_for_text("[data-testid=daily-flow-panel]", "5日主力");
  capture("stock-money-live");
  show_tab("quant");
  session_->click(session_->wait_for("[data-testid=signal-all]"));
  session_->wait_until("return [...document.querySelectorAll('[data-testid=strategy-line] td:nth-child(2)')]"
                       ".every(td => td.innerText !== '-' && td.innerText !== '计算中…');",
                       "every strategy's signal");
  session_->click(session_->wait_for("[data-testid=backtest-one]"));
  session_->wait_for("[data-testid=stock-backtest-result] [data-testid=stat-grid]");
  session_->wait_for_text("[data-testid=stock-positions]", "端到端持仓");
  session_->wait_for_text("[data-testid=stock-positions]", "1,500.0000");
  capture("stock-quant");

  show(kCapital);
  session_->wait_for_text("[data-testid=board-flows]", "酿酒行业");
  session_->wait_for_text("[data-testid=futures-ranking]", "中信期货");
  session_->click(session_->wait_for("[data-testid=board-flows] [data-testid=table-row]"));
  session_->wait_for_text("[data-testid=board-daily-flow]", "实时");
  EXPECT_GE(requests_to("/sj/ccpm/"), 10) << "ten days of rankings";
  capture("capital-live");
  capture_part("[data-testid=futures-ranking]", "capital-futures-live");
  close_and_check_the_log();

  // The providers gone: the same stock and the capital view open from their caches with their age.
  stop_the_providers();
  launch();
  open(kDesk);
  show(kStock);
  session_->click(session_->wait_for("[data-testid=recent-stocks] button"));
  wait_for_the_stock("600519");
  const std::string quote = text_of("[data-testid=quote-panel]");
  EXPECT_NE(quote.find("缓存"), std::string::npos) << quote;
  EXPECT_NE(quote.find("刷新失败"), std::string::npos) << quote;
  EXPECT_NE(quote.find("1,598.3000"), std::string::npos) << quote;
  EXPECT_NE(text_of("[data-testid=bar-check-panel]").find("收盘不一致2"), std::string::npos);
  capture("stock-price-offline");
  show_tab("fundamentals");
  session_->wait_for_text("[data-testid=statements-panel]", "营业总收入");
  EXPECT_NE(text_of("[data-testid=event-calendar]").find("缓存"), std::string::npos);
  capture("stock-fundamentals-offline");
  show(kCapital);
  session_->wait_for_text("[data-testid=board-flows]", "酿酒行业");
  session_->wait_for_text("[data-testid=futures-ranking]", "中信期货");
  session_->wait_for_text("[data-testid=board-flows] [data-testid=age-note]", "缓存");
  capture("capital-offline");
  capture_part("[data-testid=futures-ranking]", "capital-futures-offline");
  close_and_check_the_log();
}

}  // namespace
}  // namespace quorvane::testing
