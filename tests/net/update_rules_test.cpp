// Version rules, the update service's base URL and the download-address guard.
#include <gtest/gtest.h>

#include "common/error.h"
#include "net/update_check.h"

namespace quorvane::net {
namespace {

std::string outcome(const std::function<std::string()>& step) {
  try {
    return step();
  } catch (const Error& e) {
    return std::string("! ") + e.what();
  }
}

TEST(AppVersionTest, ComparesByNumbersThenReleaseThenSuffixText) {
  const std::pair<const char*, const char*> newer_than[] = {
      {"1.3.66", "1.3.65"},
      {"1.3.65", "1.3.65-beta"},
      {"1.3.65", "1.3.65+build"},
      {"1.3.65-beta.2", "1.3.65-beta.10"},
      {"2.0.0", "1.99.9999"},
      {"0.0.0", "1.4"},  // anything valid ranks above an invalid text
  };
  for (const auto& [newer, older] : newer_than) {
    EXPECT_GT(app_version_key(newer), app_version_key(older)) << newer << " > " << older;
  }
  EXPECT_EQ(app_version_key(" v1.4.0 "), app_version_key("1.4.0"));
  EXPECT_EQ(app_version_key("10000.0.0"), VersionKey(-1, -1, -1, 0, ""));
}

TEST(AppVersionTest, NormalisesOrRefuses) {
  EXPECT_EQ(normalize_app_version("v1.4.0"), "1.4.0");
  EXPECT_EQ(normalize_app_version(" 1.4.0-rc.1 "), "1.4.0-rc.1");
  for (const Json& bad : {Json("1.4"), Json("10000.1.1"), Json("1.2.3-"), Json(nullptr),
                          Json("1.2.3-" + std::string(49, 'a'))}) {
    EXPECT_EQ(outcome([&] { return normalize_app_version(bad); }), "! 版本号格式无效") << bad;
  }
}

TEST(UpdateBaseUrlTest, IsReducedOrRefusedWithItsOwnMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {" https://up.test/base/?x=1#y ", "https://up.test/base"},
      {"http://up.test:8080//", "http://up.test:8080"},
      {"  /  ", "! 更新服务地址未配置"},
      {"ftp://up.test", "! 更新服务地址无效"},
      {"https://", "! 更新服务地址无效"},
      {"https://u:p@up.test", "! 更新服务地址不能包含账号和密码"},
  };
  for (const auto& [base, expected] : cases) {
    EXPECT_EQ(outcome([&] { return validate_update_base_url(base).text(); }), expected) << base;
  }
}

TEST(DownloadGuardTest, OnlyTheOfficialDownloadAddressPasses) {
  struct Case {
    const char* base;
    const char* download;
    const char* expected;
  };
  const Case cases[] = {
      {"https://up.test", "", "https://up.test/downloads/windows/latest"},
      {"https://up.test/svc/", "", "https://up.test/svc/downloads/windows/latest"},
      {"https://up.test/svc", "downloads/windows/latest",
       "https://up.test/svc/downloads/windows/latest"},
      {"https://up.test/svc", "/svc/downloads/windows/latest",
       "https://up.test/svc/downloads/windows/latest"},
      {"https://up.test", "HTTPS://UP.TEST/downloads/windows/latest",
       "https://UP.TEST/downloads/windows/latest"},
      {"https://up.test", "https://evil.test/downloads/windows/latest",
       "! 更新下载地址不是当前官方服务器"},
      {"https://up.test", "http://up.test/downloads/windows/latest", "! 更新下载地址不是当前官方服务器"},
      {"https://up.test", "https://up.test:444/downloads/windows/latest",
       "! 更新下载地址不是当前官方服务器"},
      {"https://up.test", "//evil.test/downloads/windows/latest", "! 更新下载地址不是当前官方服务器"},
      {"https://up.test", "https://up.test/downloads/windows/latest?x=1", "! 更新下载地址格式无效"},
      {"https://up.test", "https://up.test/downloads/windows/latest#x", "! 更新下载地址格式无效"},
      {"https://up.test", "https://a@up.test/downloads/windows/latest", "! 更新下载地址格式无效"},
      {"https://up.test", "https://up.test/downloads/windows/other", "! 更新下载地址路径无效"},
      {"https://up.test/svc", "/downloads/windows/latest", "! 更新下载地址路径无效"},
      {"https://up.test/svc", "../downloads/windows/latest", "! 更新下载地址路径无效"},
      {"", "", "! 更新服务地址未配置"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { return safe_update_download_url(c.download, c.base); }), c.expected)
        << c.base << " + " << c.download;
  }
}

TEST(UpdateResultTest, BuildsTheResultInItsKeyOrderAndHonoursTheIgnoredVersion) {
  const UpdateSettings settings{"https://up.test", "1.3.65", {}};
  const Json answer = {{"ok", true},          {"latestVersion", "v1.4.0"},
                       {"notes", {" a ", "", nullptr, "b", "c", "d", "e"}},
                       {"sizeBytes", 12.9},   {"sha256", " ABC "},
                       {"releasedAt", 20260101}};
  EXPECT_EQ(dump_json(normalize_update_check_result(answer, settings, "")),
            R"({"ok":true,"platform":"windows-x64","currentVersion":"1.3.65",)"
            R"("latestVersion":"1.4.0","updateAvailable":true,"ignored":false,"required":false,)"
            R"("downloadUrl":"https://up.test/downloads/windows/latest","releasedAt":"20260101",)"
            R"("notes":["a","b","c"],"sizeBytes":12,"sha256":"abc"})");
  const Json ignored = normalize_update_check_result(answer, settings, " 1.4.0 ");
  EXPECT_EQ(ignored["updateAvailable"], false);
  EXPECT_EQ(ignored["ignored"], true);
  Json required = answer;
  required["required"] = true;
  const Json shown = normalize_update_check_result(required, settings, "1.4.0");
  EXPECT_EQ(shown["updateAvailable"], true);
  EXPECT_EQ(shown["ignored"], false);

  Json bad_size = answer;
  bad_size["sizeBytes"] = "12.5";
  EXPECT_THROW(normalize_update_check_result(bad_size, settings, ""), Error);
  EXPECT_EQ(dump_json(normalize_update_check_result(Json{{"ok", false}, {"error", "x"}}, settings, "")),
            R"({"ok":false,"error":"x","currentVersion":"1.3.65","updateAvailable":false})");
}

}  // namespace
}  // namespace quorvane::net
