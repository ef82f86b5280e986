// The readers of the providers' K-line answers on bodies shaped like theirs, and the request URLs
// they build, which the proxy's URL guard must let through.
#include <gtest/gtest.h>

#include "common/error.h"
#include "net/body_decoding.h"
#include "net/kline_answer.h"
#include "net/kline_providers.h"
#include "net/test_server.h"
#include "net/url.h"

namespace quorvane::net {
namespace {

using Reader = KlineAnswer (*)(std::string_view, const KlineRequest&);

const std::string kGbkName = "\xd5\xd0\xc9\xcc\xd2\xf8\xd0\xd0";  // 招商银行 in GBK

std::string eastmoney_body(const std::string& name, const std::string& klines) {
  return R"({"rc":0,"rt":17,"svr":181669437,"lt":1,"full":1,"dlmkts":"","data":{"code":"600036",)"
         R"("market":1,"name":")" + name + R"(","decimal":2,"dktotal":2,"preKPrice":30.1,)"
         R"("klines":[)" + klines + "]}}";
}

std::string tencent_body(const std::string& name, const std::string& list) {
  return R"({"code":0,"msg":"","data":{"sh600036":{)" + list +
         R"("qt":{"sh600036":["1",")" + name + R"(","600036","30.50"]},"version":"12"}}})";
}

constexpr const char* kEastmoneyDays =
    R"("2024-01-02,30.10,30.50,30.80,29.90,512345,1563012345.00,2.99,1.33,0.40,0.25",)"
    R"("2024-01-03,30.50,30.20,30.60,30.00,400000,1210000000.00,1.97,-0.98,-0.30,0.20")";
constexpr const char* kTencentDays =
    R"("qfqday":[["2024-01-02","30.100","30.500","30.800","29.900","512345.000"],)"
    R"(["2024-01-03","30.500","30.200","30.600","30.000","400000.000",{"nd":"2023"}]],)";
constexpr const char* kSinaDays =
    R"([{"day":"2024-01-02","open":"30.100","high":"30.800","low":"29.900","close":"30.500",)"
    R"("volume":"51234500"},{"day":"2024-01-03","open":"30.500","high":"30.600",)"
    R"("low":"30.000","close":"30.200","volume":"40000000"}])";

struct ReadCase {
  const char* label;
  Reader read;
  std::string body;  // the bytes as sent
  std::string name;
  std::size_t bars;
  long long unreadable;
  std::string start_date;  // of the request
};

struct RefusedCase {
  const char* label;
  Reader read;
  std::string body;
  std::string error;
};

// As the proxy hands a body over: decoded from UTF-8, else GBK.
KlineAnswer read_sent(const Reader read, const std::string& body, const std::string& start = "") {
  return read(utf8_or_gbk(body), KlineRequest{"600036", "qfq", start});
}

TEST(KlineAnswerTest, ReadsEveryProvidersAnswersAsTheySendThem) {
  const ReadCase cases[] = {
      {"eastmoney normal", read_eastmoney_kline, eastmoney_body("招商银行", kEastmoneyDays),
       "招商银行", 2, 0, ""},
      {"eastmoney gbk", read_eastmoney_kline, eastmoney_body(kGbkName, kEastmoneyDays),
       "招商银行", 2, 0, ""},
      {"eastmoney from a start date", read_eastmoney_kline,
       eastmoney_body("招商银行", kEastmoneyDays), "招商银行", 1, 0, "2024-01-03"},
      {"eastmoney suspended", read_eastmoney_kline, eastmoney_body("招商银行", ""), "招商银行",
       0, 0, ""},
      {"eastmoney bad rows", read_eastmoney_kline,
       eastmoney_body("招商银行", R"("2024-01-02,30.1,x,1,1,1,1,1,1,1,1","2024-01-03,1,2",7)"),
       "招商银行", 0, 3, ""},
      {"tencent normal", read_tencent_kline, tencent_body("招商银行", kTencentDays), "招商银行",
       2, 0, ""},
      {"tencent gbk", read_tencent_kline, tencent_body(kGbkName, kTencentDays), "招商银行", 2, 0,
       ""},
      {"tencent never adjusted", read_tencent_kline,
       tencent_body("招商银行", R"("day":[["2024-01-02","1","1","1","1","5"]],)"), "招商银行", 1,
       0, ""},
      {"tencent suspended", read_tencent_kline, tencent_body("招商银行", ""), "招商银行", 0, 0,
       ""},
      {"tencent named variable", read_tencent_kline,
       "kline_dayqfq=" + tencent_body("招商银行", kTencentDays), "招商银行", 2, 0, ""},
      {"sina normal", read_sina_kline, kSinaDays, "", 2, 0, ""},
      {"sina from a start date", read_sina_kline, kSinaDays, "", 1, 0, "2024-01-03"},
      {"sina suspended", read_sina_kline, "[]", "", 0, 0, ""},
      {"sina bad rows", read_sina_kline, R"([{"day":"2024-01-02","open":"1"},3,{"day":7}])", "",
       0, 3, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    const KlineAnswer answer = read_sent(c.read, c.body, c.start_date);
    EXPECT_EQ(answer.name, c.name);
    EXPECT_EQ(answer.bars.size(), c.bars);
    EXPECT_EQ(answer.unreadable_rows, c.unreadable);
  }
}

TEST(KlineAnswerTest, RefusesUnknownCodesAndMalformedAnswers) {
  const RefusedCase cases[] = {
      {"eastmoney unknown code", read_eastmoney_kline,
       R"({"rc":0,"rt":17,"svr":1,"lt":1,"full":1,"dlmkts":"","data":null})", "unknown code"},
      {"eastmoney no klines", read_eastmoney_kline, R"({"rc":0,"data":{"name":"x"}})",
       "malformed answer"},
      {"eastmoney list", read_eastmoney_kline, "[1]", "malformed answer"},
      {"eastmoney cut short", read_eastmoney_kline, R"({"rc":0,"data":{"klines":["2024)",
       "Unterminated string starting at: line 1 column 27 (char 26)"},
      {"eastmoney empty body", read_eastmoney_kline, "",
       "Expecting value: line 1 column 1 (char 0)"},
      {"tencent unknown code", read_tencent_kline, R"({"code":0,"msg":"","data":{}})",
       "unknown code"},
      {"tencent refused", read_tencent_kline, R"({"code":-1,"msg":"param error","data":[]})",
       "param error"},
      {"tencent list of the wrong type", read_tencent_kline,
       tencent_body("招商银行", R"("qfqday":{"a":1},)"), "malformed answer"},
      {"sina unknown code", read_sina_kline, "null", "unknown code"},
      {"sina html", read_sina_kline, "<html>busy</html>",
       "Expecting value: line 1 column 1 (char 0)"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      read_sent(c.read, c.body);
      ADD_FAILURE() << "read";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
}

// Every provider's bar in the import's units: lots of 100 shares and yuan.
TEST(KlineAnswerTest, BarsComeInTheImportsUnits) {
  const KlineRequest request{"600036", "qfq", ""};
  const KlineBar east = read_eastmoney_kline(eastmoney_body("x", kEastmoneyDays), request).bars[0];
  const KlineBar tencent = read_tencent_kline(tencent_body("x", kTencentDays), request).bars[0];
  const KlineBar sina = read_sina_kline(kSinaDays, request).bars[0];
  for (const KlineBar& bar : {east, tencent, sina}) {
    EXPECT_EQ(bar.date, "2024-01-02");
    EXPECT_DOUBLE_EQ(bar.open, 30.1);
    EXPECT_DOUBLE_EQ(bar.close, 30.5);
    EXPECT_DOUBLE_EQ(bar.high, 30.8);
    EXPECT_DOUBLE_EQ(bar.low, 29.9);
    EXPECT_DOUBLE_EQ(bar.volume, 512345.0);
  }
  EXPECT_DOUBLE_EQ(east.amount, 1563012345.0);
  EXPECT_DOUBLE_EQ(east.change_pct, 1.33);
  EXPECT_DOUBLE_EQ(east.turnover, 0.25);
  EXPECT_DOUBLE_EQ(tencent.amount, 0.0);  // neither gives amount, change or turnover
  EXPECT_DOUBLE_EQ(sina.change_pct, 0.0);
}

TEST(KlineAnswerTest, RequestsPassTheUrlGuardOfTheirRows) {
  const ProxySettings settings = testing::test_proxy_settings();
  const KlineRequest requests[] = {{"600000", "qfq", ""}, {"000001", "hfq", "2024-03-01"},
                                   {"430047", "none", ""}};
  const char* expected[] = {
      "https://kline.test/api/qt/stock/kline/get?secid=1.600000&fields1=f1,f2,f3,f4,f5,f6"
      "&fields2=f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61&klt=101&fqt=1&beg=0&end=20500101"
      "&lmt=1000000",
      "https://fq.test/appstock/app/fqkline/get?param=sz000001,day,2024-03-01,,2000,hfq",
      "https://vip.test/quotes_service/api/json_v2.php/CN_MarketData.getKLineData"
      "?symbol=bj430047&scale=240&ma=no&datalen=10000",
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const KlineProvider& provider = kline_providers()[i];
    const std::string url =
        provider.url(settings.endpoints[provider.endpoint_row].host, requests[i]);
    EXPECT_EQ(url, expected[i]);
    EXPECT_EQ(validate_proxy_url(Json(url), settings), url);
  }
}

}  // namespace
}  // namespace quorvane::net
