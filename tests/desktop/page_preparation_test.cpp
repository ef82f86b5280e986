#include "desktop/page_preparation.h"

#include "desktop/desktop_test_support.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

const InjectedScripts kScripts{"<script>bridge()</script>", "<script>banner()</script>"};
const std::string kInjected = "<script>bridge()</script>\n<script>banner()</script>\n</head>";

TEST(InjectScripts, OnlyTheFirstExactLowerCaseHeadEnd) {
  struct Case {
    std::string page;
    bool injected;
    std::string expected;
  };
  const Case cases[] = {
      {"<html><head><title>a</title></head><body></body></html>", true,
       "<html><head><title>a</title>" + kInjected + "<body></body></html>"},
      {"<head></head><template></head></template>", true,
       "<head>" + kInjected + "<template></head></template>"},
      {"<HTML><HEAD></HEAD><BODY></BODY></HTML>", false, "<HTML><HEAD></HEAD><BODY></BODY></HTML>"},
      {"<body>no head</body>", false, "<body>no head</body>"},
  };
  for (const auto& c : cases) {
    std::string page = c.page;
    EXPECT_EQ(inject_scripts(page, kScripts), c.injected) << c.page;
    EXPECT_EQ(page, c.expected);
  }
}

TEST(FallbackPage, NamesTheFailureAndTheLogWithoutAHead) {
  const std::string page = fallback_page("bad <b>&</b>", "/tmp/logs/quorvane_1.log");
  EXPECT_EQ(page.find("<head"), std::string::npos);
  EXPECT_NE(page.find("background:#0a0f1a;color:#e8ecf1"), std::string::npos);
  EXPECT_NE(page.find("<h1>加载失败</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>无法读取报告文件</p>"), std::string::npos);
  EXPECT_NE(page.find("color:#8896b4;font-size:14px;\">bad &lt;b&gt;&amp;&lt;/b&gt;</p>"),
            std::string::npos);
  EXPECT_NE(page.find("color:#55607a;font-size:12px;\">日志: /tmp/logs/quorvane_1.log</p>"),
            std::string::npos);
}

class PreparePagesTest : public DesktopTest {
 protected:
  PreparedPages prepare() { return prepare_pages({resources(), data(), log_file(), kScripts}); }
};

TEST_F(PreparePagesTest, AllPagesPreparedAndTheDashboardStarts) {
  write_text(resources() / "quorvane-desk.html", "<head>主</head>");
  write_text(resources() / "sector-rotation-dashboard.html", "<head>轮动</head>");
  write_text(resources() / "etf-dashboard.html", "<p>no head</p>");
  write_text(resources() / "assets" / "css" / "a.css", "new");
  write_text(data() / "assets" / "css" / "a.css", "old");
  write_text(data() / "assets" / "own.js", "kept");

  const PreparedPages pages = prepare();

  EXPECT_EQ(pages.start_page, data() / "sector-rotation-dashboard.html");
  EXPECT_EQ(pages.main_page, data() / "app_temp.html");
  EXPECT_EQ(read_text(data() / "app_temp.html"), "<head>主" + kInjected);
  EXPECT_EQ(read_text(data() / "sector-rotation-dashboard.html"), "<head>轮动" + kInjected);
  EXPECT_EQ(read_text(data() / "etf-dashboard.html"), "<p>no head</p>");
  EXPECT_EQ(read_text(data() / "assets" / "css" / "a.css"), "new");
  EXPECT_EQ(read_text(data() / "assets" / "own.js"), "kept");

  const std::string log = log_text();
  for (const std::string& line : {
           "HTML 文件路径: " + (resources() / "quorvane-desk.html").string(),
           std::string("文件存在: True"),
           std::string("HTML 加载成功，大小 14 字节"),
           "静态资源已准备: " + (data() / "assets").string(),
           std::string("JS日志桥接和更新检测桥接已注入HTML"),
           "临时 HTML 写入: " + (data() / "app_temp.html").string(),
           "行业轮动 HTML 写入: " + (data() / "sector-rotation-dashboard.html").string() +
               " (" + std::to_string(8 + kInjected.size()) + " 字节)",
           "ETF HTML written: " + (data() / "etf-dashboard.html").string() + " (14 bytes)"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
}

TEST_F(PreparePagesTest, MissingMainPageStillStartsOnTheDashboard) {
  write_text(resources() / "sector-rotation-dashboard.html", "<head></head>");

  const PreparedPages pages = prepare();

  EXPECT_EQ(pages.start_page, data() / "sector-rotation-dashboard.html");
  const std::string temp = read_text(data() / "app_temp.html");
  EXPECT_NE(temp.find("加载失败"), std::string::npos);
  EXPECT_NE(temp.find(log_file().string()), std::string::npos);
  const std::string log = log_text();
  for (const std::string& line :
       {std::string("文件存在: False"), std::string("[ERROR  ] Quorvane | HTML 加载失败: "),
        "[WARNING] Quorvane | 静态资源目录不存在: " + (resources() / "assets").string(),
        std::string("[WARNING] Quorvane | 未找到 </head> 标签，日志桥接未注入"),
        "[WARNING] Quorvane | ETF HTML not found: " + (resources() / "etf-dashboard.html").string()}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(PreparePagesTest, MissingDashboardMakesThePreparedMainPageTheStartPage) {
  write_text(resources() / "quorvane-desk.html", "<HEAD></HEAD>");

  const PreparedPages pages = prepare();

  EXPECT_EQ(pages.start_page, data() / "app_temp.html");
  EXPECT_EQ(read_text(data() / "app_temp.html"), "<HEAD></HEAD>");
  const std::string log = log_text();
  EXPECT_NE(log.find("未找到 </head> 标签，日志桥接未注入"), std::string::npos);
  EXPECT_NE(log.find("行业轮动 HTML 不存在: " +
                     (resources() / "sector-rotation-dashboard.html").string()),
            std::string::npos);
}

TEST_F(PreparePagesTest, UnwritableDataDirectoryShowsTheSourcePage) {
  write_text(resources() / "quorvane-desk.html", "<head></head>");
  write_text(resources() / "sector-rotation-dashboard.html", "<head></head>");
  write_text(resources() / "assets" / "a.css", "css");
  write_text(data(), "a file where the data directory should be");

  const PreparedPages pages = prepare();

  EXPECT_EQ(pages.main_page, resources() / "quorvane-desk.html");
  EXPECT_EQ(pages.start_page, pages.main_page);
  const std::string log = log_text();
  EXPECT_NE(log.find("[ERROR  ] Quorvane | 临时 HTML 写入失败: "), std::string::npos) << log;
  EXPECT_NE(log.find("[WARNING] Quorvane | 行业轮动 HTML 写入失败（非致命）: "), std::string::npos);
  EXPECT_NE(log.find("[WARNING] Quorvane | 静态资源复制失败（非致命）: "), std::string::npos);
}

TEST_F(PreparePagesTest, PageThatIsNotUtf8IsAReadFailure) {
  write_text(resources() / "quorvane-desk.html", std::string("<head></head>\xff\xfe"));
  prepare();
  EXPECT_NE(read_text(data() / "app_temp.html").find("加载失败"), std::string::npos);
}

TEST(DefaultResourceDir, InstalledLayoutElseTheCheckout) {
  testing::TempDir prefix;
  fs::create_directories(prefix / "share/quorvane/pages");
  EXPECT_EQ(default_resource_dir(prefix / "bin/quorvane"), prefix / "share/quorvane/pages");
  EXPECT_EQ(default_resource_dir("/nowhere/bin/quorvane"), fs::path(QUORVANE_PAGES_DIR));
}

}  // namespace
}  // namespace quorvane::desktop
