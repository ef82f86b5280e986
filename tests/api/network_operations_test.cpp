// The update operations and http_get through the host object, against a real local HTTPS server.
#include <gtest/gtest.h>

#include "api/api_test_support.h"
#include "net/test_server.h"

namespace quorvane::api {
namespace {

class NetworkOperationsTest : public HostApiTest {
 protected:
  static void SetUpTestSuite() { server_ = new testing::HttpsServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A host object whose network is the test server and whose update service lives at base.
  QuorvaneAPI host(const std::string& base) const {
    HostContext context = api_.context();
    context.platform = server_->platform();
    context.proxy = testing::test_proxy_settings();
    context.update_base_url = base;
    context.pause = [](std::chrono::milliseconds) {};
    return QuorvaneAPI(context);
  }

  static testing::HttpsServer* server_;
};

testing::HttpsServer* NetworkOperationsTest::server_ = nullptr;

TEST_F(NetworkOperationsTest, AFailedCheckStillCarriesTheCurrentVersion) {
  EXPECT_EQ(call("check_for_update").text,  // the shipped build names no update service
            R"({"ok":false,"error":"更新服务地址未配置","currentVersion":"1.3.65"})");
  EXPECT_EQ(host("https://update.test/status/503").call("check_for_update", nullptr).text,
            R"({"ok":false,"error":"更新服务返回错误（HTTP 503），请稍后重试。","errorCode":"http_error",)"
            R"("retryable":true,"httpStatus":503,"currentVersion":"1.3.65","updateAvailable":false})");
  const std::string log = log_text();
  EXPECT_NE(log.find("[UPDATE] check failed: 更新服务地址未配置"), std::string::npos);
  EXPECT_NE(log.find("[UPDATE] check ok=False current=1.3.65 latest= available=False"),
            std::string::npos);
}

TEST_F(NetworkOperationsTest, AnIgnoredVersionHidesTheBannerUntilAnUpdateIsRequired) {
  const QuorvaneAPI api = host("https://update.test/ok");
  EXPECT_EQ(parse_json(api.call("check_for_update", nullptr).text)["updateAvailable"], true);
  EXPECT_EQ(api.call("ignore_update_version", Json::array({" v1.4.0 "})).text,
            R"({"ok":true,"ignoredUpdateVersion":"1.4.0"})");
  const Json checked = parse_json(api.call("check_for_update", nullptr).text);
  EXPECT_EQ(checked["updateAvailable"], false);
  EXPECT_EQ(checked["ignored"], true);
  EXPECT_EQ(checked["downloadUrl"], "https://update.test/ok/downloads/windows/latest");
  EXPECT_EQ(api.call("ignore_update_version", Json::array({"1.4"})).text,
            R"({"ok":false,"error":"版本号格式无效"})");
  const std::string log = log_text();
  EXPECT_NE(log.find("[UPDATE] ignored version=1.4.0"), std::string::npos);
  EXPECT_NE(log.find("[UPDATE] check ok=True current=1.3.65 latest=1.4.0 available=False"),
            std::string::npos);
}

TEST_F(NetworkOperationsTest, OpensOnlyTheGuardedDownloadAddress) {
  const QuorvaneAPI api = host("https://update.test/svc/");
  // No display in tests: the browser cannot be started, so "ok" is false without an error.
  EXPECT_EQ(api.call("open_update_download", nullptr).text,
            R"({"ok":false,"downloadUrl":"https://update.test/svc/downloads/windows/latest"})");
  EXPECT_EQ(api.call("open_update_download", Json::array({"https://evil.test/x"})).text,
            R"({"ok":false,"error":"更新下载地址不是当前官方服务器"})");
  EXPECT_NE(log_text().find("[UPDATE] open download failed: 更新下载地址不是当前官方服务器"),
            std::string::npos);
}

TEST_F(NetworkOperationsTest, HttpGetAnswersTheBodyOrAnAsciiErrorObject) {
  const QuorvaneAPI api = host("");
  EXPECT_EQ(api.call("http_get", Json::array({"https://quote.test/api/qt/gzip"})).text,
            "行情数据 hello");
  EXPECT_EQ(api.call("http_get", Json::array({"https://行情.test/api/qt/x"})).text,
            R"({"__error__":true,"message":"Endpoint is not allowed: \u884c\u60c5.test/api/qt/x"})");
  EXPECT_EQ(api.call("http_get", Json::array({"https://quote.test/api/qt/x", false, 5, "many"}))
                .text,
            R"({"__error__":true,"message":"invalid literal for int() with base 10: 'many'"})");
  EXPECT_NE(log_text().find("[HTTP] FAIL: https://行情.test/api/qt/x -> Endpoint is not allowed"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvane::api
