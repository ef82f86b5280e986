// The HTTP client, the proxy and the update check against a real local HTTPS server.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "common/error.h"
#include "common/log.h"
#include "common/log_handlers.h"
#include "net/body_decoding.h"
#include "net/market_data_proxy.h"
#include "net/test_server.h"
#include "net/update_check.h"

namespace quorvane::net {
namespace {

using testing::HttpsServer;

class CapturedLines final : public log::Handler {
 public:
  explicit CapturedLines(std::vector<std::string>& lines) : lines_(lines) {}

 protected:
  void emit(const std::string& line) override { lines_.push_back(line.substr(20)); }

 private:
  std::vector<std::string>& lines_;
};

class NetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new HttpsServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  NetworkTest() {
    log::remove_handlers();
    auto handler = std::make_unique<CapturedLines>(lines_);
    handler->set_threshold(log::Level::info);
    log::add_handler(std::move(handler));
  }
  ~NetworkTest() override { log::remove_handlers(); }

  MarketDataProxy proxy() {
    return MarketDataProxy(server_->platform(), testing::test_proxy_settings(),
                           [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); });
  }
  std::string fetch(const Json& url, bool quiet = false, const Json& attempts = nullptr) {
    try {
      return proxy().get(url, quiet, nullptr, attempts);
    } catch (const Error& e) {
      return std::string("! ") + e.what();
    }
  }
  long requests_to(const std::string& path) const {
    const auto lines = server_->requests();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(path + " ", 0) == 0; });
  }
  // The path the update check asks for under a base URL.
  static std::string split_path(const std::string& base) {
    return base.substr(std::string("https://update.test").size()) +
           "/api/updates/windows/latest?currentVersion=1.3.65";
  }
  UpdateSettings update_settings(const std::string& base) {
    return {base, "1.3.65", [this](std::chrono::milliseconds p) { pauses_.push_back(p); }};
  }

  static HttpsServer* server_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::milliseconds> pauses_;
};

HttpsServer* NetworkTest::server_ = nullptr;

TEST_F(NetworkTest, DecodesEveryBodyTheProvidersSend) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://quote.test/api/qt/text", "hello"},
      {"https://quote.test/api/qt/gzip", "行情数据 hello"},
      {"https://quote.test/api/qt/deflate", "行情数据 hello"},
      {"https://quote.test/api/qt/rawdeflate", "行情数据 hello"},
      {"https://quote.test/api/qt/gbk", "行情数据"},
  };
  for (const auto& [url, body] : cases) {
    EXPECT_EQ(fetch(url, false, 1), body) << url;
  }
  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].find("https://data.test/ Mozilla/5.0"), std::string::npos) << requests[0];
}

TEST_F(NetworkTest, RetriesWithTheStatedPausesAndLogsOneRetryLine) {
  EXPECT_EQ(fetch("https://quote.test/api/qt/status/503"),
            "! HTTP Error 503: Service Unavailable");
  EXPECT_EQ(requests_to("/api/qt/status/503"), 2);
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(400)});
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "[WARNING] Quorvane | [HTTP] retry 1/2: https://quote.test/api/qt/status/503"
                       " -> HTTP Error 503: Service Unavailable");
  EXPECT_EQ(lines_[1], "[WARNING] Quorvane | [HTTP] FAIL: https://quote.test/api/qt/status/503"
                       " -> HTTP Error 503: Service Unavailable");

  pauses_.clear();
  EXPECT_EQ(fetch("https://quote.test/api/qt/status/500", true, 10),
            "! HTTP Error 500: Internal Server Error");
  EXPECT_EQ(requests_to("/api/qt/status/500"), 3);
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(400),
                                                             std::chrono::milliseconds(800)}));
  EXPECT_EQ(lines_.size(), 2u);  // quiet: retry and failure lines are debug lines
}

TEST_F(NetworkTest, ADamagedBodyIsAFailedAttemptAndARedirectIsNotFollowed) {
  EXPECT_EQ(fetch("https://quote.test/api/qt/badgzip", false, 2).rfind("! Error -3", 0), 0u);
  EXPECT_EQ(requests_to("/api/qt/badgzip"), 2);
  const long before = requests_to("/api/qt/text");
  EXPECT_EQ(fetch("https://quote.test/api/qt/redirect", false, 1), "! HTTP Error 302: Found");
  EXPECT_EQ(requests_to("/api/qt/text"), before);  // the other host was never asked
}

TEST_F(NetworkTest, TransportFailuresHaveTheirKinds) {
  platform::HttpRequest request;
  request.url = "https://quote.test/api/qt/text";
  auto failure_of = [&](platform::Platform& platform) {
    try {
      platform.http_get(request);
    } catch (const platform::HttpError& e) {
      return e.failure();
    }
    return platform::HttpFailureKind::kOther;
  };
  EXPECT_EQ(failure_of(*server_->platform(false)), platform::HttpFailureKind::kTls);
  EXPECT_EQ(failure_of(*platform::make_system_platform({{}, {"quote.test:443:127.0.0.1:1"}, {}})),
            platform::HttpFailureKind::kRefused);
  request.url = "https://no-such-host.invalid/";
  EXPECT_EQ(failure_of(*platform::make_system_platform()), platform::HttpFailureKind::kDns);
}

// A provider's name steered to this machine (as a spoofed resolver answer would) reaches nothing,
// although the server listens there; the test's own literal target does, with its CA trusted
// beside the system's roots.
TEST_F(NetworkTest, ConnectsOnlyToPublicAddressesAndTheTestsOwnTarget) {
  auto proxy_through = [&](const std::string& connect_to) {
    platform::HttpClientOptions options;
    options.extra_ca_file = server_->ca_file();
    options.connect_to = {connect_to};
    return MarketDataProxy(platform::make_system_platform(options), testing::test_proxy_settings(),
                           [](std::chrono::milliseconds) {});
  };
  auto outcome = [](const MarketDataProxy& proxy, const std::string& url) {
    try {
      return proxy.get(url, true, nullptr, 1);
    } catch (const Error& e) {
      return std::string(e.what());
    }
  };
  const long before = static_cast<long>(server_->requests().size());
  const std::pair<std::string, std::string> steered[] = {
      {"quote.test:443:localhost:" + server_->port(), "https://quote.test/api/qt/text"},
      {"cffex.test:80:localhost:" + server_->port(), "http://cffex.test/sj/ccpm/text"},
  };
  for (const auto& [connect_to, url] : steered) {
    const std::string answer = outcome(proxy_through(connect_to), url);
    EXPECT_TRUE(answer.starts_with("connection refused: ")) << connect_to << " -> " << answer;
    EXPECT_NE(answer.find(" is not a public address"), std::string::npos) << answer;
  }
  EXPECT_EQ(static_cast<long>(server_->requests().size()), before) << "nothing reached the server";
  EXPECT_EQ(outcome(proxy_through("quote.test:443:127.0.0.1:" + server_->port()),
                    "https://quote.test/api/qt/text"),
            "hello");
}

TEST_F(NetworkTest, UpdateCheckMapsFailuresAndRetriesOnlyWhatMayPass) {
  struct Case {
    const char* base;
    const char* expected;
    long requests;
  };
  const Case cases[] = {
      {"https://update.test/status/503",
       R"({"ok":false,"error":"更新服务返回错误（HTTP 503），请稍后重试。","errorCode":"http_error","retryable":true,"httpStatus":503})",
       2},
      {"https://update.test/status/404",
       R"({"ok":false,"error":"更新服务返回错误（HTTP 404），请稍后重试。","errorCode":"http_error","retryable":false,"httpStatus":404})",
       1},
      {"https://update.test/big",
       R"({"ok":false,"error":"更新检查请求失败，请稍后重试。","errorCode":"request_failed","retryable":false})",
       1},
      {"https://update.test/list",
       R"({"ok":false,"error":"更新服务返回的数据格式无效","errorCode":"request_failed","retryable":false})",
       1},
      {"https://update.test/empty", R"({})", 1},
  };
  for (const Case& c : cases) {
    pauses_.clear();
    const std::string path = split_path(c.base);
    const long before = requests_to(path);
    EXPECT_EQ(dump_json(request_update_info(*server_->platform(), update_settings(c.base))),
              c.expected);
    EXPECT_EQ(requests_to(path) - before, c.requests) << c.base;
    EXPECT_EQ(pauses_.size(), static_cast<std::size_t>(c.requests - 1)) << c.base;
  }
  const auto requests = server_->requests();
  EXPECT_NE(requests.back().find("/empty/api/updates/windows/latest?currentVersion=1.3.65 - "
                                 "QuorvaneDesk/1.3.65"),
            std::string::npos)
      << requests.back();
  EXPECT_NE(std::find(lines_.begin(), lines_.end(),
                      "[WARNING] Quorvane | [UPDATE] GET https://update.test/status/404/api/"
                      "updates/windows/latest?currentVersion=1.3.65 attempt 1/2 failed: "
                      "errorCode=http_error HTTPError: HTTP Error 404: Not Found"),
            lines_.end());
}

TEST_F(NetworkTest, UpdateCheckPausesBeforeItsSecondTry) {
  request_update_info(*server_->platform(), update_settings("https://update.test/status/502"));
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(350)});
}

TEST(ProxyArgumentsTest, ClampsTimeAndAttempts) {
  const std::pair<Json, long> timeouts[] = {{60, 15}, {1, 3}, {0, 8}, {nullptr, 8}, {false, 8},
                                            {"", 8},  {9.9, 9}, {"12", 12}};
  for (const auto& [given, seconds] : timeouts) EXPECT_EQ(proxy_timeout_seconds(given), seconds);
  const std::pair<Json, long> attempts[] = {{10, 3}, {0, 2}, {-1, 1}, {nullptr, 2}, {"3", 3}};
  for (const auto& [given, count] : attempts) EXPECT_EQ(proxy_attempts(given), count);
  EXPECT_THROW(proxy_attempts("many"), Error);
}

}  // namespace
}  // namespace quorvane::net
