#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace quorvane {
namespace {

TEST(FloatRepr, MatchesScriptingLanguageReprForFixtureValues) {
  std::ifstream in(std::string(QUORVANE_TEST_FIXTURES) + "/float_repr.txt");
  ASSERT_TRUE(in);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex, expected;
    fields >> hex >> expected;
    const double value = std::strtod(hex.c_str(), nullptr);
    EXPECT_EQ(float_repr(value), expected) << hex;
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

TEST(FloatRepr, NonFiniteTokens) {
  EXPECT_EQ(float_repr(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(float_repr(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(float_repr(-std::numeric_limits<double>::infinity()), "-Infinity");
}

Json sample() {
  Json doc = Json::object();
  doc["z"] = 1;
  doc["a"] = 1.0;
  doc["name"] = "平安银行\t\"x\"\x01";
  doc["list"] = Json::array({0.1, nullptr, true, Json::array(), Json::object()});
  doc["emoji"] = "\xF0\x9F\x98\x80";
  return doc;
}

TEST(DumpJson, CompactKeepsOrderAndNonAscii) {
  EXPECT_EQ(dump_json(sample()),
            "{\"z\":1,\"a\":1.0,\"name\":\"平安银行\\t\\\"x\\\"\\u0001\","
            "\"list\":[0.1,null,true,[],{}],\"emoji\":\"\xF0\x9F\x98\x80\"}");
}

TEST(DumpJson, AsciiModeEscapesWithSurrogatePairs) {
  EXPECT_EQ(dump_json(sample(), JsonStyle{.ensure_ascii = true}),
            "{\"z\":1,\"a\":1.0,\"name\":\"\\u5e73\\u5b89\\u94f6\\u884c\\t\\\"x\\\"\\u0001\","
            "\"list\":[0.1,null,true,[],{}],\"emoji\":\"\\ud83d\\ude00\"}");
}

TEST(DumpJson, PrettyFormIndentsTwo) {
  Json doc = Json::object();
  doc["a"] = Json::array({1, 2});
  doc["b"] = Json::object();
  doc["c"] = Json::object({{"d", "e"}});
  EXPECT_EQ(dump_json(doc, JsonStyle{true, false}),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": {\n    \"d\": \"e\"\n  }\n}");
}

TEST(ParseJson, ReadsNonFiniteTokensAndKeepsNumberKinds) {
  const Json doc = parse_json(R"( {"a": NaN, "b": [Infinity, -Infinity], "i": 3, "f": 3.0,
                                  "big": 18446744073709551615, "least": -9223372036854775808, "huge": 1e400, "s": "\u00e9\ud83d\ude00"} )");
  EXPECT_TRUE(std::isnan(doc["a"].get<double>()));
  EXPECT_EQ(doc["b"][0].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(doc["b"][1].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(doc["i"].is_number_integer());
  EXPECT_TRUE(doc["f"].is_number_float());
  EXPECT_TRUE(doc["big"].is_number_unsigned());
  EXPECT_EQ(doc["least"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(std::isinf(doc["huge"].get<double>()));
  EXPECT_EQ(doc["s"].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(dump_json(parse_json(R"({"k":1,"j":2,"k":3})")), R"({"k":3,"j":2})");
}

TEST(ParseJson, ErrorsNamePosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"{}\n x", "Extra data: line 2 column 2 (char 4)"},
      {"\"中\x01\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"[18446744073709551616]", "Integer out of 64-bit range: line 1 column 2 (char 1)"},
      {"{\"a\": -9223372036854775809}", "Integer out of 64-bit range: line 1 column 7 (char 6)"},
  };
  for (const Case& c : cases) {
    try {
      parse_json(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  EXPECT_THROW(parse_json(std::string(100000, '[')), Error);
}

TEST(ParseJson, StringsKeepValidUtf8AndReplaceInvalidBytes) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string raw, decoded;
  };
  const std::vector<Case> cases = {
      {"a\xC3\xA9" "b", "a\xC3\xA9" "b"},
      {"\xC3x", replacement + "x"},                       // a sequence cut by an ASCII byte
      {"\x80\xE4\xB8\xAD", replacement + "\xE4\xB8\xAD"},  // a stray continuation byte
      {"\xF0\x9F\x98", replacement + replacement + replacement},  // cut by the closing quote
      {"\xE4\xB8\xAD\\n\xE4\xB8\xAD", "\xE4\xB8\xAD\n\xE4\xB8\xAD"},
  };
  std::string long_raw, long_decoded;
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json("\"" + c.raw + "\"").get<std::string>(), c.decoded) << c.raw;
    for (int i = 0; i < 500; ++i) {
      long_raw += c.raw + "\\\"";
      long_decoded += c.decoded + "\"";
    }
  }
  // A string long enough to be sized ahead decodes exactly as its short pieces do.
  EXPECT_EQ(parse_json("[\"" + long_raw + "\"]")[0].get<std::string>(), long_decoded);
}

TEST(ParseJson, RoundTripsWriterOutput) {
  const std::string text = dump_json(sample());
  EXPECT_EQ(dump_json(parse_json(text)), text);
}

TEST(ParseJson, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  EXPECT_EQ(dump_json(parse_json(R"({"b":1,"a":{"x":1,"x":[2]},"b":3})")),
            R"({"b":3,"a":{"x":[2]}})");
}

TEST(ParseJson, ObjectOfManyKeysKeepsTheRepeatedKeyRule) {
  // 300,000 keys, each repeated once later: "k<i>" first holds i, then -i.
  constexpr int kKeys = 300000;
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  for (int i = kKeys - 1; i >= 0; i -= 7) text += "\"k" + std::to_string(i) + "\":" + std::to_string(-i) + ",";
  text += "\"last\":true}";
  const Json doc = parse_json(text);
  ASSERT_EQ(doc.size(), static_cast<std::size_t>(kKeys) + 1);
  int position = 0;
  for (const auto& [key, value] : doc.items()) {
    if (position == kKeys) break;
    ASSERT_EQ(key, "k" + std::to_string(position));
    const bool repeated = (kKeys - 1 - position) % 7 == 0;
    ASSERT_EQ(value.get<int>(), repeated ? -position : position) << key;
    ++position;
  }
  // The next object at the same depth starts from nothing, whether the first was indexed or not.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"a" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  wide += "\"a0\":-1}";
  const Json list = parse_json("[" + wide + R"(,{"a1":1,"a1":2,"a3":3},{"b":1}])");
  EXPECT_EQ(list[0].size(), 40u);
  EXPECT_EQ(list[0]["a0"], -1);
  EXPECT_EQ(dump_json(list[1]), R"({"a1":2,"a3":3})");
  EXPECT_EQ(dump_json(list[2]), R"({"b":1})");
}

// Reads a text through JsonListReader into one list, or the message of its error.
std::string read_list(std::string_view text) {
  try {
    JsonListReader reader(text);
    Json list = Json::array();
    while (const Json* element = reader.next()) list.push_back(*element);
    return dump_json(list);
  } catch (const Error& e) {
    return e.what();
  }
}

std::string parse_whole(std::string_view text) {
  try {
    return dump_json(parse_json(text));
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(JsonListReader, ReadsWhatParseJsonReadsAndFailsAlike) {
  const char* texts[] = {
      " [ ] ",
      "[1, {\"a\": [NaN, \"\\u4e2d\"], \"a\": 2}, [[]], null]\n",
      "[1,]",
      "[1 2]",
      "[1, 2",
      "[",
      "[{\"a\":}]",
      "[1] x",
      "[] 0",
      "[\"\x01\"]",
      "[[[[1]]]] \t\r\n",
  };
  for (const char* text : texts) {
    EXPECT_EQ(read_list(text), parse_whole(text)) << text;
  }
  EXPECT_EQ(read_list(std::string(600, '[') + std::string(600, ']')),
            parse_whole(std::string(600, '[') + std::string(600, ']')));
  EXPECT_TRUE(starts_json_list(" \n\t["));
  EXPECT_FALSE(starts_json_list(" {\"a\":[1]}"));
  EXPECT_FALSE(starts_json_list("  "));
}

}  // namespace
}  // namespace quorvane
