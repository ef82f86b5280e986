// The real window under an X server (run through xvfb-run): pages call the host concurrently,
// the window closes on a window manager's request, and the start and workbench pages render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "common/json.h"
#include "desktop/e2e/x11_driver.h"
#include "support/temp_dir.h"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTitlePrefix = "Quorvane v1.3.65 · 行业轮动";
const std::string kRule(60, '=');
// Pause between a page's ready line and its screenshot; only the picture depends on it.
constexpr std::chrono::milliseconds kPaintSettle{1500};

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    fs::copy(QUORVANE_PAGES_DIR, resources(), fs::copy_options::recursive);
  }

  fs::path resources() const { return temp_ / "resources"; }
  fs::path data() const { return temp_ / "data"; }
  fs::path screenshots() const { return fs::path(QUORVANE_BIN_DIR).parent_path() / "desktop-e2e"; }

  // The page in tests/desktop/e2e/pages shown as the start page.
  void use_start_page(const std::string& test_page) {
    fs::copy_file(fs::path(QUORVANE_E2E_PAGES) / test_page,
                  resources() / "sector-rotation-dashboard.html",
                  fs::copy_options::overwrite_existing);
  }

  DesktopProcess start() {
    return DesktopProcess(fs::path(QUORVANE_BIN_DIR) / "quorvane-desktop-e2e",
                          {"--resources", resources().string()},
                          {{"QUORVANE_APP_DATA_DIR", data().string()},
                           {"QUORVANE_QUIET_IMPORT", "1"}},
                          temp_.path());
  }

  fs::path log_file() const {
    for (const auto& entry : fs::directory_iterator(data() / "logs")) return entry.path();
    return {};
  }
  std::string log_text() const { return read_text(log_file()); }
  std::string log_line_with(const std::string& text) const {
    std::istringstream lines(log_text());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(text) != std::string::npos) return line;
    }
    return {};
  }

  // Waits until the page announces itself, screenshots the window and closes it as a window
  // manager would; the program must then end normally with the closing lines.
  void screenshot_and_close(const std::string& page_ready_line, const std::string& png) {
    DesktopProcess app = start();
    X11Driver x11;
    ASSERT_TRUE(x11.connected());
    const unsigned long window = x11.wait_for_window(kTitlePrefix);
    ASSERT_NE(window, 0u) << read_text(temp_ / "stderr.txt");
    ASSERT_TRUE(wait_for_text(data() / "logs" / log_file().filename(), page_ready_line, app))
        << log_text();
    std::this_thread::sleep_for(kPaintSettle);  // the page's last frame reaches the X window
    EXPECT_TRUE(x11.screenshot(window, screenshots() / png));
    ASSERT_TRUE(x11.request_close(window));
    EXPECT_EQ(app.wait_for_exit(), std::optional<int>(0));
    const std::string log = log_text();
    EXPECT_NE(log.find("[INFO   ] Quorvane | [JS] JS日志桥接已就绪"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO   ] Quorvane | 应用正常退出\n"), std::string::npos) << log;
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("[INFO   ] Quorvane | 应用结束时间: "), std::string::npos);
    EXPECT_EQ(lines.back().substr(lines.back().size() - kRule.size() - 1), " " + kRule);
  }

  TempDir temp_;
};

TEST_F(WindowE2E, PageCallsTheHostConcurrentlyAndClosesTheWindow) {
  use_start_page("concurrent-calls.html");
  DesktopProcess app = start();
  ASSERT_EQ(app.wait_for_exit(), std::optional<int>(0)) << read_text(temp_ / "stderr.txt");

  const std::string line = log_line_with("[JS] E2E-RESULT ");
  ASSERT_FALSE(line.empty()) << log_text();
  const Json report = parse_json(line.substr(line.find("E2E-RESULT ") + 11));
  EXPECT_EQ(report["version"], "1.3.65");
  EXPECT_EQ(report["dataDir"], data().string());
  EXPECT_EQ(report["overviewOk"], true);
  EXPECT_GE(report["strategyCount"].get<int>(), 2);
  EXPECT_EQ(report["logged"], nullptr);
  EXPECT_EQ(report["unknown"], "unknown operation: remove_everything");
  EXPECT_NE(report["tooMany"].get<std::string>().find("get_app_version takes 0 argument(s)"),
            std::string::npos);
  EXPECT_EQ(report["proxyIsText"], "string");
  EXPECT_EQ(report["saved"], true);
  EXPECT_EQ(report["savedType"], "boolean");
  EXPECT_EQ(report["watched"].dump(), R"([{"type":"sector","code":"BK0475","name":"银行"}])");
  EXPECT_EQ(report["frozen"], true);
  EXPECT_GE(report["methods"].get<int>(), 40);

  EXPECT_NE(log_line_with("[JS] JS日志桥接已就绪").find("[INFO   ]"), std::string::npos);
  EXPECT_NE(log_line_with("[JS] e2e warn line").find("[WARNING]"), std::string::npos);
  EXPECT_NE(log_line_with("[JS] three 3 null").find("[INFO   ]"), std::string::npos);
  const std::string big = log_line_with("[JS] {\"big\":\"xxx");
  EXPECT_EQ(big.substr(big.find("[JS] ") + 5).size(), 500u) << big;
  const std::string uncaught = log_line_with("[JS] UNCAUGHT:");
  EXPECT_NE(uncaught.find("[ERROR  ]"), std::string::npos) << log_text();
  EXPECT_NE(uncaught.find("boom"), std::string::npos);
  EXPECT_NE(log_line_with("[JS] PROMISE REJECTION: Error: nope").find("[ERROR  ]"),
            std::string::npos) << log_text();
  EXPECT_NE(log_line_with("已阻止页面加载外部内容: https://example.invalid/foreign").find("[WARNING]"),
            std::string::npos);
  EXPECT_NE(log_text().find("应用正常退出"), std::string::npos);
}

TEST_F(WindowE2E, StartPageRendersAndTheWindowManagerCloseEndsTheRun) {
  screenshot_and_close("[JS] 行业轮动看板已就绪", "start-page.png");
}

TEST_F(WindowE2E, WorkbenchRunsABacktestAndDrawsItsCurve) {
  use_start_page("workbench-setup.html");
  screenshot_and_close("[JS] 量化工作台已就绪", "workbench.png");
  EXPECT_NE(log_text().find("[QUANT] stock backtest ok=True"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace quorvane::testing
