// The market-data URL guard, the referers and the parts of a URL.
#include <gtest/gtest.h>

#include "common/error.h"
#include "net/test_server.h"
#include "net/url.h"

namespace quorvane::net {
namespace {

using testing::test_proxy_settings;

std::string guard(const Json& url) {
  try {
    return validate_proxy_url(url, test_proxy_settings());
  } catch (const Error& e) {
    return std::string("! ") + e.what();
  }
}

TEST(ProxyUrlGuardTest, AppliesEveryCheckInOrder) {
  const std::string long_tail(4096 - std::string("https://quote.test/api/qt/").size(), 'a');
  struct Case {
    Json url;
    std::string expected;  // the URL sent, or "! " and the message
  };
  const Case cases[] = {
      {5, "! URL must be a string"},
      {"   ", "! URL is empty or too long"},
      {"https://quote.test/api/qt/" + long_tail + "b", "! URL is empty or too long"},
      {"https://quote.test/api/qt/" + long_tail, "https://quote.test/api/qt/" + long_tail},
      {"https://user:pw@quote.test/api/qt/x", "! Credentials in URLs are not allowed"},
      {"https://@quote.test/api/qt/x", "! Credentials in URLs are not allowed"},
      {"https:///api/qt/x", "! URL hostname is required"},
      {"https://[quote.test]x.a.example/api/qt/x", "! Invalid IPv6 URL"},
      {"https://[quote.test]/api/qt/x", "! Invalid IPv6 URL"},
      {"https://[::1]x.a.example/api/qt/x", "! Invalid IPv6 URL"},
      {"https://[::1/api/qt/x", "! Invalid IPv6 URL"},
      {"https://quote.test]/api/qt/x", "! Invalid IPv6 URL"},
      {"https://[::1]:443]/api/qt/x", "! Invalid IPv6 URL"},
      {"http://quote.test/api/qt/x", "! Only https URLs are allowed"},
      {"http://cffex.test/other/x", "! Only https URLs are allowed"},
      {"ftp://quote.test/api/qt/x", "! Only http or https URLs are allowed"},
      {"https://quote.test:99999/api/qt/x", "! Invalid URL port"},
      {"https://quote.test:4x3/api/qt/x", "! Invalid URL port"},
      {"https://quote.test:8443/api/qt/x", "! Only the default URL port is allowed"},
      {"http://cffex.test:8080/sj/ccpm/a.csv", "! Only the default URL port is allowed"},
      {"https://127.0.0.1/api/qt/x", "! Direct IP URLs are not allowed"},
      {"https://[::1]/api/qt/x", "! Direct IP URLs are not allowed"},
      {"https://[::ffff:127.0.0.1]:443/api/qt/x", "! Direct IP URLs are not allowed"},
      {"https://2130706433/api/qt/x", "! Direct IP URLs are not allowed"},
      {"https://0x7f.0.0.1/api/qt/x", "! Direct IP URLs are not allowed"},
      {"https://quote.test/other", "! Endpoint is not allowed: quote.test/other"},
      {"https://quote.test", "! Endpoint is not allowed: quote.test/"},
      {"https://evil.test/api/qt/x", "! Endpoint is not allowed: evil.test/api/qt/x"},
      {"https://quote.test.evil.test/api/qt/", "! Endpoint is not allowed: quote.test.evil.test/api/qt/"},
      {"https://quote.test/api/qt/../../secret", "! Endpoint is not allowed: quote.test/api/qt/../../secret"},
      {"https://quote.test/api/qt/%2e%2e/x", "! Endpoint is not allowed: quote.test/api/qt/../x"},
      {"https://sina.test/api/qt/x", "! Endpoint is not allowed: sina.test/api/qt/x"},
      // Accepted: the URL goes out as written, the scheme lower-cased.
      {"  HTTPS://QUOTE.TEST./api/qt/x?a=1#f  ", "https://QUOTE.TEST./api/qt/x?a=1#f"},
      {"https://quote.test:443/api/qt/x", "https://quote.test:443/api/qt/x"},
      {"https://quote.test/%61pi/qt/x", "https://quote.test/%61pi/qt/x"},
      {"http://cffex.test/sj/ccpm/a.csv", "http://cffex.test/sj/ccpm/a.csv"},
      {"http://cffex.test:80/sj/ccpm/a.csv", "http://cffex.test:80/sj/ccpm/a.csv"},
      {"https://sina.test/list=sh600000", "https://sina.test/list=sh600000"},
  };
  for (const Case& c : cases) EXPECT_EQ(guard(c.url), c.expected) << c.url.dump();
}

TEST(ProxyUrlGuardTest, RefererFollowsTheProviderOfTheHost) {
  const ProxySettings settings = test_proxy_settings();
  const std::pair<const char*, const char*> cases[] = {
      {"sina.test", "https://sina-site.test/"},
      {"fq.test", "https://tencent-site.test/"},
      {"flow.test", "https://flow.test/dc/zjlx/block"},
      {"adapt.test", "https://search-site.test/"},
      {"ths.test", "https://ths.test/datacenterph/limitup/limtupInfo.html"},
      {"basic.test", "https://basic.test/"},
      {"cffex.test", "http://cffex.test/"},
      {"quote.test", "https://data.test/"},
  };
  for (const auto& [host, referer] : cases) EXPECT_EQ(referer_for(settings, host), referer);
}

TEST(UrlPartsTest, DecodesEscapesAndResolvesDotSegments) {
  EXPECT_EQ(percent_decode("/a%2Fb%e8%a1%8c%zz%"), "/a/b行%zz%");
  EXPECT_EQ(percent_decode("%ff"), "\xEF\xBF\xBD");
  EXPECT_EQ(remove_dot_segments("/a/./b/../c"), "/a/c");
  EXPECT_EQ(remove_dot_segments("/a/b/.."), "/a/");
  EXPECT_EQ(remove_dot_segments("/../../x"), "/x");
  const UrlParts parts = split_url("HTTPS://u@[::1]:8443/p?q#f");
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.host(), "::1");
  EXPECT_EQ(parts.port_text(), "8443");
  EXPECT_EQ(parts.text(), "https://u@[::1]:8443/p?q#f");
}

}  // namespace
}  // namespace quorvane::net
