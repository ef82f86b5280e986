// The window's pieces that need no display: page addresses, the host-call message and the
// failure path after a window could not run.
#include <stdexcept>

#include "desktop/desktop_test_support.h"
#include "desktop/call_progress.h"
#include "desktop/file_dialog.h"
#include "desktop/host_bridge.h"
#include "desktop/main_window.h"
#include "desktop/page_scheme.h"
#include "desktop/page_scripts.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

TEST(PageScheme, RequestPathsResolveInsideTheRoot) {
  const fs::path root = "/data";
  struct Case {
    const char* path;
    const char* file;  // nullptr: refused
  };
  // Order matters in these cases. Dots and slashes written as escapes are refused like plain ones,
  // so the check has to see the decoded text: "..%2Fsecret" becomes "../secret". Decoding twice
  // would be wrong too, as "a%2520b" must stop at "a%20b" and not become "a b". Cut-off or non-hex
  // escapes, a zero byte and a path naming no file are refused as well.
  const Case cases[] = {
      {"/sector-rotation-dashboard.html", "/data/sector-rotation-dashboard.html"},
      {"/assets/vendor/echarts.min.js", "/data/assets/vendor/echarts.min.js"},
      {"/assets/./css//a.css", "/data/assets/css/a.css"},
      {"/%E8%A1%8C%E4%B8%9A.html", "/data/行业.html"},
      {"/a%2520b.html", "/data/a%20b.html"},  // decoded exactly once
      {"/../etc/passwd", nullptr},
      {"/assets/%2E%2E/%2E%2E/etc/passwd", nullptr},
      {"/assets/..%2Fsecret", nullptr},
      {"/a%00.html", nullptr},
      {"/a%zz.html", nullptr},
      {"/a%2", nullptr},
      {"/..\\secret", nullptr},
      {"/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Nothing is created under /data here, so a request resolves whether or not its file exists.
    const auto file = resolve_page_request(root, c.path);
    if (c.file == nullptr) {
      EXPECT_FALSE(file.has_value()) << c.path;
    } else {
      // A wrongly refused path turns into an empty one here, which reports a mismatch with the
      // request instead of throwing and ending the loop.
      EXPECT_EQ(file.value_or(""), fs::path(c.file)) << c.path;
    }
  }
}

TEST(PageScheme, AddressesAndTypes) {
  testing::TempDir root;
  EXPECT_EQ(page_address(root.path(), root / "app_temp.html"), "quorvane://app/app_temp.html");
  // Each UTF-8 byte outside plain ASCII gets its own escape, three per character here, and the
  // space becomes %20 rather than a plus sign.
  EXPECT_EQ(page_address(root.path(), root / "新 页.html"),
            "quorvane://app/%E6%96%B0%20%E9%A1%B5.html");
  // The root is the data subfolder this time, so a file beside it has no page address.
  EXPECT_FALSE(page_address(root / "data", root / "outside.html").has_value());
  // The extension is matched without regard to case, and text types carry the charset.
  EXPECT_EQ(mime_type_for("a/b.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("echarts.min.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("font.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("data.bin"), "application/octet-stream");
}

TEST(PageScheme, OnlyOwnPagesMayLoad) {
  // The start page may be a file address, but that admits this one address and not the file
  // scheme: /etc/passwd is refused below. Likewise the right scheme with another host, or another
  // about: page, is not enough.
  const std::string start = "file:///usr/share/quorvane/pages/quorvane-desk.html";
  EXPECT_TRUE(is_own_page_address("quorvane://app/etf-dashboard.html", start));
  EXPECT_TRUE(is_own_page_address("about:blank", start));
  EXPECT_TRUE(is_own_page_address(start, start));
  for (const char* foreign : {"https://example.com/", "file:///etc/passwd", "quorvane://other/x",
                              "data:text/html,<script>QuorvaneAPI</script>", "about:srcdoc"}) {
    EXPECT_FALSE(is_own_page_address(foreign, start)) << foreign;
  }
}

TEST(HostCallMessage, ReadsMethodAndArgumentsOrRefuses) {
  const HostCall call = read_host_call(R"({"method":"get_app_version","args":[1,"x",null]})");
  EXPECT_EQ(call.method, "get_app_version");
  EXPECT_EQ(call.args.dump(), R"([1,"x",null])");
  EXPECT_EQ(read_host_call(R"({"method":"get_data_dir"})").args, Json::array());
  // Broken JSON and an empty message must surface as the same Error as well-formed JSON of the
  // wrong shape.
  for (const char* bad : {"null", "[]", "{\"method\":5}", "{\"args\":[]}",
                          "{\"method\":\"x\",\"args\":{}}", "{\"method\":", ""}) {
    EXPECT_THROW(read_host_call(bad), Error) << bad;
  }
  EXPECT_EQ(read_host_call(R"({"method":"x","callId":"c1-A_9"})").call_id, "c1-A_9");
  // A null id reads as empty, while an explicit empty string is refused below, so an empty call_id
  // can't have come from a page sending "".
  EXPECT_EQ(read_host_call(R"({"method":"x","callId":null})").call_id, "");
  // These are raw JSON values with their own quotes, spliced in unquoted, so each message parses
  // and it is the id itself that gets refused.
  for (const char* bad_id : {R"("")", R"(5)", R"("a b")", R"("x\"y")", R"("</script>")"}) {
    EXPECT_THROW(read_host_call(std::string(R"({"method":"x","callId":)") + bad_id + "}"), Error) << bad_id;
  }
  EXPECT_THROW(read_host_call(R"({"method":"x","callId":")" + std::string(65, 'a') + "\"}"), Error);
  // Nesting this deep must end in an exception; running out of stack would kill the whole test
  // process. The type is left open, unlike the cases above.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_ANY_THROW(read_host_call("{\"method\":\"x\",\"args\":" + deep + "}"));
}

class WindowFailureTest : public DesktopTest {
 protected:
  // Stands in for the real browser: it notes each address and writes the error text only when told
  // to fail. The returned opener holds this fixture's pointer, so it must not outlive the test.
  BrowserOpener recorder(bool succeeds) {
    return [this, succeeds](const std::string& uri, std::string* error) {
      opened_.push_back(uri);
      if (!succeeds) *error = "no browser";
      return succeeds;
    };
  }
  std::vector<std::string> opened_;
};

TEST_F(WindowFailureTest, BenignShutdownFailureIsOnlyInformation) {
  recover_from_window_failure(
      std::runtime_error("System.ObjectDisposedException: WebView2 controller disposed"),
      data() / "app_temp.html", recorder(true));
  // The opener would have succeeded, so an empty list shows it was never asked.
  EXPECT_TRUE(opened_.empty());
  const std::string log = log_text();
  EXPECT_NE(log.find("[INFO   ] Quorvane | WebView 已关闭，忽略退出期回调异常"), std::string::npos);
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST_F(WindowFailureTest, OtherFailureOpensTheStartPageInTheBrowser) {
  recover_from_window_failure(std::runtime_error("no display"), "/data/轮动.html", recorder(true));
  // Stops the test here on a wrong count, since the next line indexes the first entry.
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "file:///data/%E8%BD%AE%E5%8A%A8.html");
  const std::string log = log_text();
  // Level names are padded to seven characters, the width of WARNING, so the spaces inside the
  // brackets are part of the match.
  for (const char* line : {"[ERROR  ] Quorvane | 窗口创建或运行失败: no display",
                           "[ERROR  ] Quorvane | Traceback: std::runtime_error: no display",
                           "[INFO   ] Quorvane | 尝试回退：使用系统浏览器打开",
                           "[INFO   ] Quorvane | 已打开系统浏览器"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(WindowFailureTest, BrowserThatCannotOpenIsNotReportedAsOpened) {
  recover_from_window_failure(std::runtime_error("no display"), "/data/a.html", recorder(false));
  const std::string log = log_text();
  EXPECT_EQ(log.find("已打开系统浏览器"), std::string::npos);
  // The text after the colon is what the opener wrote into its error argument.
  EXPECT_NE(log.find("[WARNING] Quorvane | 无法打开系统浏览器: no browser"), std::string::npos);
}

TEST(WindowTitle, NamesTheAppAndVersion) {
  // The version is spelled out, so this line has to change together with the app version.
  EXPECT_EQ(window_title(), "Quorvane v1.3.65 · 行业轮动 · 个股三维 · 资金研判");
}

}  // namespace
}  // namespace quorvane::desktop

namespace quorvane::desktop {
namespace {

TEST(CallProgress, EventScriptCarriesTheReportAsJson) {
  EXPECT_EQ(progress_event_script("c1", Progress{"stocks", 3, 500}),
            "window.dispatchEvent(new CustomEvent(\"quorvanecallprogress\", "
            "{detail: {\"callId\":\"c1\",\"stage\":\"stocks\",\"done\":3,\"total\":500}}));");
  EXPECT_NE(progress_event_script("c1", Progress{"\"));alert(1);//股票", 0, 0}).find(
                R"(\"));alert(1);//\u80a1\u7968)"),
            std::string::npos);
}

TEST(FileDialogMessage, AsksForFilesUnlessAFolderIsPlainlyWanted) {
  EXPECT_FALSE(read_file_dialog_request(nullptr).folder);
  // Only a JSON true selects folders; a string such as "yes" still means files.
  EXPECT_FALSE(read_file_dialog_request(Json{{"folder", "yes"}}).folder);
  EXPECT_TRUE(read_file_dialog_request(Json{{"folder", true}}).folder);
  // An overlong title is cut to the limit, not refused.
  EXPECT_EQ(read_file_dialog_request(Json{{"title", std::string(200, 'x')}}).title.size(), kMaxTitleLength);
  const api::ChosenPaths chosen{{"/home/u/bars/600000.csv", "/home/u/bars/平安银行.txt"}, false};
  // The page gets a token and bare file names; the directory /home/u/bars stays out of the answer.
  EXPECT_EQ(dump_json(file_choice_answer("pick_1", chosen)),
            R"({"token":"pick_1","names":["600000.csv","平安银行.txt"],"folder":false})");
}

TEST(ChosenFiles, OnlyTokensItGaveOutFindAChoiceAndTheOldestAreForgotten) {
  api::ChosenFiles files;
  const std::string first = files.remember({{"/a.csv"}, false});
  EXPECT_EQ(files.find(first)->paths.front(), fs::path("/a.csv"));
  // A path that was really chosen is still no key; only the returned token is.
  EXPECT_FALSE(files.find("/a.csv").has_value());
  EXPECT_FALSE(files.find("").has_value());
  // With the first choice that makes 65, and the first is gone afterwards, so no more than 64 are
  // kept.
  for (int i = 0; i < 64; ++i) files.remember({{"/b.csv"}, false});
  EXPECT_FALSE(files.find(first).has_value());
}

}  // namespace
}  // namespace quorvane::desktop

namespace quorvane::desktop {
namespace {

TEST(PageScriptsTest, UpdateBannerIsOneWholeScriptElementOfTheShippedFile) {
  const std::string& banner = update_banner_script();
  ASSERT_TRUE(banner.starts_with("<script>\n"));
  // These two checks are fatal because the subtraction below needs at least nine characters, the
  // length of the closing tag, or it would wrap around.
  ASSERT_TRUE(banner.ends_with("</script>"));
  // The search returns the first closing tag, so finding it at the very end proves there is no
  // earlier one. An HTML parser ends the script at the first such tag, even inside a JavaScript
  // string.
  EXPECT_EQ(banner.find("</script>"), banner.size() - 9) << "a closing tag inside would end it early";
  EXPECT_NE(banner.find("__quorvaneUpdateBridgeLoaded"), std::string::npos);
  EXPECT_NE(banner.find("check_for_update"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::desktop
