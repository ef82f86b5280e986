#include "stores/text_cleaners.h"

#include <gtest/gtest.h>

namespace quorvane::stores {
namespace {

struct TextCase {
  Json value;
  std::size_t max_length;
  std::string fallback;
  std::string expected;
};

TEST(CleanDashboardText, RemovesTagsUnprintablesAndCollapsesBlanks) {
  const TextCase cases[] = {
      {"<b>平安</b>\n银行", 80, "", "平安银行"},
      {"a  \u3000 b", 80, "", "a b"},
      {"  x\ty  ", 80, "", "xy"},                   // tabs are dropped, not turned into blanks
      {"1 < 2", 80, "", "1 2"},                     // a "<" without ">" is dropped by itself
      {"a<b c>d", 80, "", "ad"},                    // a tag spans blanks
      {"a\u200bb\u00a0c\u2028d", 80, "", "abcd"},   // format, no-break space, line separator
      {"abcdef", 3, "", "abc"},
      {"  前后  ", 80, "", "前后"},
      {nullptr, 80, "默认", "默认"},
      {Json::object({{"a", 1}}), 80, "x", "x"},
      {Json::array({"a"}), 80, "", ""},
      {12.0, 80, "", "12.0"},
      {true, 80, "", "True"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(clean_dashboard_text(c.value, c.max_length, c.fallback), c.expected) << c.value.dump();
  }
}

TEST(CleanDashboardIdentifier, KeepsSafeAsciiRunsAndStripsEdges) {
  const std::pair<Json, std::string> cases[] = {
      {" my pool #1 ", "my-pool-1"},
      {"股票池", ""},
      {"--a..b__", "a..b"},
      {"a: b", "a:-b"},
      {"pool/../etc", "pool-..-etc"},
      {123, "123"},
      {nullptr, ""},
      {Json::array({"x"}), ""},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(clean_dashboard_identifier(value), expected) << value.dump();
  }
  EXPECT_EQ(clean_dashboard_identifier("abcdef", 4), "abcd");
  EXPECT_EQ(clean_dashboard_identifier("ab-cdef", 3), "ab-");  // cut after the strip
}

TEST(CleanDashboardIndustry, SearchesObjectsAndDropsPlaceholders) {
  const std::pair<Json, std::string> cases[] = {
      {"银行", "银行"},
      {"<i>白酒</i>", "白酒"},
      {"未知", ""},
      {"[object Object]", ""},
      {"N/A", ""},
      {"None", ""},
      {{{"industryName", "银行"}}, "银行"},
      {{{"industry", "未知"}, {"name", "券商"}}, "券商"},
      {{{"industry", {{"boardName", "白酒"}}}}, "白酒"},
      {{{"label", Json::array({"x"})}}, ""},
      {Json::array({"银行"}), ""},
      {nullptr, ""},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(clean_dashboard_industry(value), expected) << value.dump();
  }
  EXPECT_EQ(clean_dashboard_industry(std::string(50, 'x')), std::string(40, 'x'));
}

}  // namespace
}  // namespace quorvane::stores
