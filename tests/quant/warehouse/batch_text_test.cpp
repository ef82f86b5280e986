#include <gtest/gtest.h>

#include <string>

#include "quant/warehouse/batch_text.h"
#include "support/batch_reading.h"

namespace quorvane::quant::warehouse {
namespace {

// A plain bar row with the given extra members (text after the last one).
std::string bar(const std::string& date, const std::string& extra = "") {
  return R"({"date":")" + date +
         R"(","open":10.5,"high":11,"low":10,"close":10.8,"volume":12300,"amount":1.2e5,)"
         R"("changePct":-0.25,"turnover":1.5)" + extra + "}";
}

std::string item(const std::string& members, const std::string& rows) {
  return "{" + members + R"(,"bars":[)" + rows + "]}";
}

// Each text reads item by item exactly as its parsed document does: the plain form by the
// streaming reader, everything else by the document reader taking over from its item.
TEST(BatchTextTest, ReadsEveryTextAsItsParsedDocument) {
  const std::string two_bars = bar("2024-01-02") + "," + bar("2024-01-03");
  const std::string texts[] = {
      // The plain form: names with escapes and non-ASCII text, codes as numbers, unknown members
      // with nested values, rows under "rows", both lists given, numbers of every form.
      "[" + item(R"("code":"SH600000","name":"\u6d66\u53d1 银行")", two_bars) + "," +
          item(R"("code":600001,"meta":{"a":[1,{"b":null}],"c":"\"x\""})", two_bars) + "]",
      R"([{"code":"000001","rows":[)" + two_bars + R"(]},{"code":"000002","rows":[],"bars":[)" +
          two_bars + "]}]",
      "[" + item(R"("code":"000003")",
                 bar("20240104", R"(,"open":"10.5")") + "," + bar("2024-01-05", R"(,"x":[[{}]])") +
                     "," + R"({"day":20240108,"open":1e1,"high":1.1E+1,"low":-0,"close":10,)"
                           R"("volume":12345678901234567890,"amount":1e400,"change_pct":5e-400})") +
          "]",
      // Rows and items that fail their checks: bad prices, a bad date, duplicates, no code, no
      // list, a list of nothing valid.
      "[" + item(R"("code":"600004")", bar("2024-01-02", R"(,"low":12)") + "," +
                                           bar("2024-13-01") + "," + bar("2024-01-03") + "," +
                                           bar("2024-01-03", R"(,"close":10.9)")) +
          R"(,{"name":"x","bars":[]},{"code":"600005","bars":null},{"code":"600006"},{},)" +
          item(R"("code":"600007")", bar("bad")) + "]",
      // Outside the plain form, from some item on: a repeated member, NaN, a nested value under a
      // known key, an item that is no object, an escaped key, a row that is no object, a key
      // repeated in an item, deep nesting, invalid UTF-8, a date in non-ASCII digits.
      "[" + item(R"("code":"600008")", two_bars) + "," +
          item(R"("code":"600009")", bar("2024-01-02", R"(,"open":11)")) + "]",
      "[" + item(R"("code":"600010")", bar("2024-01-02", R"(,"volume":NaN)")) + "]",
      "[" + item(R"("code":"600011")", bar("2024-01-02", R"(,"open":[1])")) + "]",
      "[42," + item(R"("code":"600012")", two_bars) + "]",
      "[" + item(R"("c\u006fde":"600013")", two_bars) + "]",
      "[" + item(R"("code":"600014")", "7," + two_bars) + "]",
      "[" + item(R"("code":"600015","code":"600016")", two_bars) + "]",
      "[" + item(R"("code":"600017","deep":)" + std::string(600, '[') + std::string(600, ']'),
                 two_bars) + "]",
      "[" + item("\"code\":\"600018\",\"name\":\"\xff\xfe\"", two_bars) + "]",
      "[" + item(R"("code":"600019")", bar("２０２４-01-02")) + "]",
      // Broken texts: cut short, a trailing comma, text after the list, a leading zero, a control
      // character, nesting beyond the limit.
      "[" + item(R"("code":"600020")", two_bars) + "," + item(R"("code":"600021")", two_bars).substr(0, 40),
      "[" + item(R"("code":"600022")", two_bars) + ",]",
      "[" + item(R"("code":"600023")", two_bars) + "] x",
      "[" + item(R"("code":"600024")", bar("2024-01-02", R"(,"open":012)")) + "]",
      "[" + item("\"code\":\"600\n025\"", two_bars) + "]",
      "[" + item(R"("code":"600026","deep":)" + std::string(520, '['), two_bars) + "]",
      "[]",
      " [ ] ",
      "[,]",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(testing::batch_text_reading(text), testing::batch_document_reading(text))
        << text.substr(0, 300);
  }
}

// The plain form is read without the document reader; from an item outside it on, the document
// reader gives every item.
TEST(BatchTextTest, LeavesThePlainFormOnlyFromTheFirstItemOutsideIt) {
  const std::string plain = item(R"("code":"600000","name":"浦发")", bar("2024-01-02"));
  const std::string odd = item(R"("code":"600001")", bar("2024-01-02", R"(,"open":NaN)"));
  const std::string text = "[" + plain + "," + plain + "," + odd + "," + plain + "]";
  BatchTextReader reader(text);
  std::string sources;
  PlainBatchItem read;
  const Json* element = nullptr;
  while (reader.next(true, read, element)) sources += element == nullptr ? 'p' : 'd';
  EXPECT_EQ(sources, "ppdd");
}

}  // namespace
}  // namespace quorvane::quant::warehouse
