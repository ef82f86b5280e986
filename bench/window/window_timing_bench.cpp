// The window's own speed, measured in the real program driven through WebKitWebDriver (run
// under xvfb-run, release build): the start page drawn from its stored day, a full refresh of the
// boards and pools from the local provider-shaped server, the workbench's list of 5,000 stocks
// after its overview, and a stock's K-line with its host call. The times come from the page's
// own clock (performance.now()) where a WebDriver round trip would blur them; each is the
// median of --runs runs with its spread.
//
// usage: window_timing_bench [--runs N]   (needs DISPLAY and WebKitWebDriver)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/e2e/desktop_process.h"
#include "desktop/webdriver/webdriver_service.h"
#include "desktop/webdriver/webdriver_session.h"
#include "net/test_server.h"
#include "support/synthetic_bar_files.h"
#include "support/synthetic_market.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kListStocks = 5000;
constexpr int kLongBars = 2500;
constexpr const char* kLongCode = "605999";  // outside the synthetic market's codes

// Polls a condition once per drawn frame inside the page; resolves with the page clock when it
// holds, or with -1 after limit_ms.
const char* const kUntil =
    "const until = (test, limitMs) => new Promise((done) => {"
    "  const began = performance.now();"
    "  const poll = () => { if (test()) return done(performance.now());"
    "    if (performance.now() - began > limitMs) return done(-1);"
    "    requestAnimationFrame(poll); };"
    "  poll(); });"
    "const text = (css) => (document.querySelector(css) || {innerText: ''}).innerText;";

struct Figure {
  std::string what;
  double target_ms;
  std::vector<double> runs;
};

void report(const Figure& figure) {
  std::vector<double> sorted = figure.runs;
  std::sort(sorted.begin(), sorted.end());
  if (sorted.empty()) return;
  std::printf("%-62s median %7.1f ms  min %7.1f  max %7.1f  (target <= %.0f ms, %zu runs)\n",
              figure.what.c_str(), sorted[sorted.size() / 2], sorted.front(), sorted.back(),
              figure.target_ms, sorted.size());
}

fs::path bin() { return QUORVANE_BIN_DIR; }

// 5,000 stocks of 30 bars and one stock of 2,500, imported by the command line.
void prepare_data(const fs::path& data, const fs::path& scratch) {
  const fs::path bars = scratch / "bars";
  fs::create_directories(bars);
  bench::SyntheticMarketOptions wide;
  wide.stocks = kListStocks;
  wide.trading_days = 30;
  wide.late_listing_share = 0;  // every file holds bars
  wide.suspension_chance = 0;
  for (const auto& stock : bench::generate_market(wide)) bench::write_bar_file(bars, stock);
  bench::SyntheticMarketOptions deep;
  deep.stocks = 1;
  deep.trading_days = kLongBars;
  deep.late_listing_share = 0;
  deep.suspension_chance = 0;
  bench::SyntheticStock long_stock = bench::generate_market(deep).front();
  long_stock.code = kLongCode;
  long_stock.name = "长历史";
  bench::write_bar_file(bars, long_stock);
  const Clock::time_point started = Clock::now();
  DesktopProcess import(bin() / "quorvane-cli", {"import-csv", bars.string()},
                        {{"QUORVANE_APP_DATA_DIR", data.string()}}, scratch);
  if (import.wait_for_exit() != 0) {
    std::istringstream lines(read_text(scratch / "stdout.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" rows imported, 0 rows refused") == std::string::npos) {
        throw std::runtime_error("the import refused a file: " + line);
      }
    }
  }
  std::printf("data folder: %d stocks imported in %lld ms\n", kListStocks + 1,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         Clock::now() - started).count()));
}

class Window {
 public:
  explicit Window(const std::string& service_url) {
    const Json options{{"binary", (bin() / "quorvane").string()}, {"args", Json::array({"--automation"})}};
    session_.emplace(service_url, Json{{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}});
  }
  WebDriverSession& operator*() { return *session_; }
  WebDriverSession* operator->() { return &*session_; }
  // Runs body in the page as an async function that may await until() and read text().
  Json run(const std::string& body, const Json& args = Json::array()) {
    return session_->execute(std::string(kUntil) + "return (async () => {" + body + "})();", args);
  }
  double measure(const std::string& body, const Json& args = Json::array()) {
    return run(body, args).get<double>();
  }

 private:
  std::optional<WebDriverSession> session_;
};

// Filters the stock list down to code and waits until its row is the first.
void show_only(Window& window, const std::string& code) {
  window->execute(
      "const field = document.querySelector('[data-testid=stock-list] [data-testid=table-filter]');"
      "field.value = arguments[0]; field.dispatchEvent(new Event('input', {bubbles: true})); return true;",
      Json::array({code}));
  window->wait_for_text("[data-testid=stock-list] [data-testid=table-row]", code);
}

// Clicks the board's refresh and answers the time until the button is usable again.
double full_refresh(Window& window) {
  return window.measure(
      "const button = document.querySelector('[data-testid=board-refresh]');"
      "const began = performance.now(); button.click();"
      "await until(() => button.disabled, 2000);"
      "const done = await until(() => !button.disabled, 10000);"
      "return done < 0 ? -1 : done - began;");
}

void measure_online(Window& window, Figure& refresh, Figure& list, Figure& kline_click,
                    Figure& kline_host, int runs) {
  window->wait_for("[data-testid=page-ready]");
  window->wait_for_text("[data-testid=board-status]", "实时行情");
  for (int i = 0; i < runs; ++i) refresh.runs.push_back(full_refresh(window));
  window->click(window->wait_for("[data-testid=snapshot-save]"));
  window->wait_for_text("[data-testid=snapshot-days] h2", "1 天");

  window->click(window->wait_for("[data-testid=nav-desk]"));
  window->wait_until("return location.href.endsWith('app_temp.html');", "the workbench");
  // From the page's start: the overview's figures, then the whole list with its first rows.
  const Json drawn = window.run(
      "const overview = await until(() => /5,?001/.test(text('[data-testid=overview]')), 20000);"
      "const listed = await until(() => text('[data-testid=stock-list] h2').includes('5001 只') &&"
      "  document.querySelector('[data-testid=stock-list] [data-testid=table-row]'), 20000);"
      "return [overview, listed];");
  std::printf("workbench page: overview drawn %.0f ms, 5,001-stock list %.0f ms after its load began\n",
              drawn[0].get<double>(), drawn[1].get<double>());
  list.runs.push_back(drawn[1].get<double>() - drawn[0].get<double>());

  for (int i = 0; i < runs; ++i) {
    // Another stock shown first, so that each click opens the long one anew.
    show_only(window, "600000");
    window->click(window->wait_for("[data-testid=stock-list] [data-testid=table-row]"));
    window->wait_for_text("[data-testid=stock-detail]", "600000");
    show_only(window, kLongCode);
    kline_click.runs.push_back(window.measure(
        "const row = document.querySelector('[data-testid=stock-list] [data-testid=table-row]');"
        "const began = performance.now(); row.click();"
        "const done = await until(() => text('[data-testid=stock-detail]').includes(arguments[0]) &&"
        "  text('[data-testid=stock-detail]').includes('/ 2500 根') &&"
        "  document.querySelector('[data-testid=stock-detail] [data-testid=kline-chart] canvas'), 10000);"
        "return done < 0 ? -1 : done - began;",
        Json::array({kLongCode})));
    // The most bars the host answers, asked as the page asks, until the answer is parsed.
    kline_host.runs.push_back(window.measure(
        "const began = performance.now();"
        "const answer = JSON.parse(await window.QuorvaneAPI.quant_get_stock_bars(arguments[0], 2500, 'qfq'));"
        "if (!answer.bars || answer.bars.length < 1200) throw new Error('short answer');"
        "return performance.now() - began;",
        Json::array({kLongCode})));
  }
}

// A start with the providers gone: the page's clock when its stored day is on screen.
// Also gives the time its scripts had loaded (DOMContentLoaded), the wall time from launch and
// one host round trip afterwards (the page makes three in a row before it draws the day).
double start_from_cache(const std::string& service_url, double& scripts_ms, double& wall_ms,
                        double& round_trip_ms) {
  const Clock::time_point launched = Clock::now();
  Window window(service_url);
  const Json drawn = window.run(
      "const drawn = await until(() => text('[data-testid=board-status]').includes('保存的快照') &&"
      "  text('[data-testid=board-table]').includes('半导体'), 20000);"
      "return [drawn, performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd];");
  wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - launched).count();
  scripts_ms = drawn[1].get<double>();
  round_trip_ms = window.measure(
      "const began = performance.now(); await window.QuorvaneAPI.list_market_snapshots();"
      "return performance.now() - began;");
  window->close();
  return drawn[0].get<double>();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::optional<fs::path> driver = find_webdriver();
  if (!driver || std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs WebKitWebDriver and a display (run under xvfb-run)\n");
    return 2;
  }
  try {
    TempDir temp;
    const fs::path data = temp.path() / "data";
    fs::create_directories(temp.path() / "import");
    prepare_data(data, temp.path() / "import");
    std::optional<HttpsServer> server(std::in_place, shipped_proxy_hosts());
    const fs::path ca = temp.path() / "ca.pem";
    fs::copy_file(server->ca_file(), ca);
    fs::create_directories(temp.path() / "driver");
    WebDriverService service(*driver,
                             {{"QUORVANE_APP_DATA_DIR", data.string()},
                              {"QUORVANE_QUIET_IMPORT", "1"},
                              {"QUORVANE_AUTOMATION_RESOLVE", server->automation_mapping()},
                              {"QUORVANE_AUTOMATION_CA", ca.string()}},
                             temp.path() / "driver");
    if (!service.wait_until_ready()) throw std::runtime_error("the driver did not start");

    Figure refresh{"full refresh of boards, pools and summary (local server)", 1000, {}};
    Figure list{"5,001-stock list drawn after the overview", 300, {}};
    Figure kline_click{"K-line of a 2,500-bar stock: click to drawn (first 260 bars)", 200, {}};
    Figure kline_host{"quant_get_stock_bars of that stock (answers 1,200), parsed", 200, {}};
    {
      Window window(service.url());
      measure_online(window, refresh, list, kline_click, kline_host, runs);
      window->close();
    }
    server.reset();
    Figure cached{"start page drawn from its stored day (page clock)", 500, {}};
    Figure cached_scripts{"  of which the page's scripts loaded (DOMContentLoaded)", 500, {}};
    Figure cached_trip{"  one host round trip (list_market_snapshots) afterwards", 500, {}};
    Figure cached_wall{"the same from the program's launch (WebKit start included)", 500, {}};
    for (int i = 0; i < runs; ++i) {
      double scripts = 0;
      double wall = 0;
      double trip = 0;
      cached.runs.push_back(start_from_cache(service.url(), scripts, wall, trip));
      cached_scripts.runs.push_back(scripts);
      cached_trip.runs.push_back(trip);
      cached_wall.runs.push_back(wall);
    }
    for (const Figure* figure : {&cached, &cached_scripts, &cached_trip, &cached_wall, &refresh,
                                 &list, &kline_click, &kline_host}) {
      report(*figure);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_timing_bench: %s\n", e.what());
    return 1;
  }
}
