#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"

namespace quorvane {
namespace {

TEST(RoundHalfEven, ExactValueOfTheDouble) {
  EXPECT_EQ(round_half_even(0.125, 2), 0.12);
  EXPECT_EQ(round_half_even(2.675, 2), 2.67);
  EXPECT_EQ(round_half_even(2.5, 0), 2.0);
  EXPECT_TRUE(std::signbit(round_half_even(-0.001, 2)));
}

TEST(RoundHalfEven, MatchesScriptingLanguageRoundForFixtureCases) {
  std::ifstream in(std::string(QUORVANE_TEST_FIXTURES) + "/round_half_even.txt");
  ASSERT_TRUE(in);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string value_hex, expected_hex;
    int digits = 0;
    fields >> value_hex >> digits >> expected_hex;
    const double value = std::strtod(value_hex.c_str(), nullptr);
    const double expected = std::strtod(expected_hex.c_str(), nullptr);
    const double got = round_half_even(value, digits);
    EXPECT_EQ(got, expected) << value_hex << " to " << digits;
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << value_hex;
  }
}

TEST(FiniteNumber, TolerantReading) {
  struct Case {
    Json value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {Json(3), 3.0},          {Json(2.5), 2.5},           {Json(true), 1.0},
      {Json(false), 0.0},      {Json(" 1e3 "), 1000.0},    {Json("\u3000-2.5\n"), -2.5},
      {Json("1_000.5"), 1000.5}, {Json(".5"), 0.5},        {Json("5."), 5.0},
      {Json("+7"), 7.0},       {Json("nan"), std::nullopt}, {Json("inf"), std::nullopt},
      {Json("1e400"), std::nullopt}, {Json(""), std::nullopt}, {Json("abc"), std::nullopt},
      {Json("1__0"), std::nullopt}, {Json("_1"), std::nullopt}, {Json("1e"), std::nullopt},
      {Json(nullptr), std::nullopt}, {Json::array({1}), std::nullopt},
      {Json("\xEF\xBC\x91\xEF\xBC\x92"), 12.0},  // full-width digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finite_number_opt(c.value), c.expected) << c.value.dump();
  }
  EXPECT_EQ(finite_number(Json("x"), 9.0), 9.0);
  EXPECT_EQ(whole_number(-2.9), -2);
}

TEST(ValueRules, TruthinessAndTextForm) {
  for (const Json& falsy : {Json(nullptr), Json(false), Json(0), Json(0.0), Json(""),
                            Json::array(), Json::object()}) {
    EXPECT_FALSE(truthy(falsy)) << falsy.dump();
  }
  for (const Json& truthy_value : {Json("0"), Json("false"), Json(-1), Json::array({0})}) {
    EXPECT_TRUE(truthy(truthy_value)) << truthy_value.dump();
  }
  EXPECT_EQ(text_form(Json(5.0)), "5.0");
  EXPECT_EQ(text_form(Json(true)), "True");
  EXPECT_EQ(text_form(Json(1e16)), "1e+16");
  EXPECT_EQ(text_form(Json::array({1, "a'b", nullptr})), "[1, \"a'b\", None]");
  EXPECT_EQ(text_form(Json::object({{"k", "v"}})), "{'k': 'v'}");
  EXPECT_EQ(text_or(Json(0), "F"), "F");
  EXPECT_EQ(text_or(Json("x"), "F"), "x");
}

TEST(Text, CodePointsStripAndCase) {
  EXPECT_EQ(utf8_length("平安a"), 3u);
  EXPECT_EQ(utf8_cut("平安银行", 2), "平安");
  EXPECT_EQ(strip_unicode_space("\u3000 \t平安\u00a0\n"), "平安");
  EXPECT_EQ(utf8_lower("ABCÄ"), "abcä");
  EXPECT_FALSE(is_printable(U'\u3000'));
  EXPECT_FALSE(is_printable(U'\t'));
  EXPECT_TRUE(is_printable(U' '));
  EXPECT_TRUE(is_printable(U'平'));
  EXPECT_EQ(to_u32("\xFF" "a"), std::u32string(U"\uFFFDa"));
}

TEST(ShortLogValueTest, CutsLongTextsAndMarksTheCut) {
  EXPECT_EQ(short_log_value("abc", 3), "abc");
  EXPECT_EQ(short_log_value("abcd", 3), "abc...");
  EXPECT_EQ(short_log_value("行情数据", 2), "行情...");
  EXPECT_EQ(short_log_value(Json(12345), 3), "123...");
  EXPECT_EQ(short_log_value(std::string(120, 'u')), std::string(120, 'u'));
  EXPECT_EQ(short_log_value(std::string(121, 'u')), std::string(120, 'u') + "...");
}

}  // namespace
}  // namespace quorvane
