/*
 * Tests the keys of the cached reports and the envelope in which the documents are stored. A key
 * rule turns loose input into a file name, a save wraps the parsed document with that key and the
 * time, and a load returns the whole envelope. Further tests provoke refusals and check that an
 * existing file keeps its bytes. Limits on size and nesting apply to the finished envelope,
 * because it must pass the same limits when loaded.
 */
#include "stores/report_cache.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "store_test_support.h"

namespace quorvane::stores {
namespace {

using testing::kJune12;
using testing::read_text;
using testing::TempDir;

// Runs one action and returns the message of an Error, or a fixed text if none was thrown, so
// expectations can compare exact messages. Other exceptions are not caught.
std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "no failure";
}

// The key, or the failure's message.
template <typename KeyRule>
std::string key_or_failure(KeyRule&& rule, const Json& value) {
  try {
    return rule(value);
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(ReportCacheKeys, StockCodesAndPeriods) {
  // The last six digits form the code, so 0086600519 gives 600519. Fewer than six digits is an
  // error, with no default key.
  const std::pair<Json, std::string> codes[] = {
      {"SH600519", "600519"}, {"600519", "600519"}, {"0086600519", "600519"}, {600519, "600519"},
      {"60051", "invalid stock code"}, {"../x", "invalid stock code"}, {nullptr, "invalid stock code"},
  };
  for (const auto& [value, expected] : codes) EXPECT_EQ(key_or_failure(stock_code_key, value), expected);
  // A period uses the first eight digits and must be a quarter end. 31 June does not exist, 31 May
  // is a real day but ends no quarter, and 2024-03 has only six digits.
  const std::pair<Json, std::string> periods[] = {
      {"2024-06-30", "20240630"}, {"2024063012", "20240630"}, {"1999-12-31", "19991231"},
      {"20240631", "invalid earnings period"}, {"2024-05-31", "invalid earnings period"},
      {"2024-03", "invalid earnings period"},
  };
  for (const auto& [value, expected] : periods) {
    EXPECT_EQ(key_or_failure(earnings_period_key, value), expected);
  }
}

TEST(ReportCacheKeys, EventCalendarKeysKeepOnlyLettersAndDigits) {
  // Other characters turn into one underscore each, as the colon and backslash in C__windows show,
  // and those at either end are removed. If nothing is left the day of the clock is the key.
  // Letters outside ASCII stay, and the result is cut to 48 characters.
  const std::pair<Json, std::string> cases[] = {
      {"  2024/06 财报  ", "2024_06_财报"},
      {"!!!", "20240612"},
      {"", "20240612"},
      {"../../x", "x"},
      {"a\\b", "a_b"},
      {"C:\\windows", "C__windows"},
      {std::string("a\0b", 3), "a_b"},
      {"α-β", "α_β"},
      {std::string(100, 'k'), std::string(48, 'k')},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(event_calendar_key(value, kJune12), expected);
}

TEST(ReportCache, SaveWrapsTheDocumentAndLoadAnswersTheWholeEnvelope) {
  TempDir dir;
  ReportCacheSave saved = save_report_cache(ReportCacheKind::financial_report, dir.path(), "SH600519",
                                            R"({"rows": [1.5], "名称": "茅台"})", kJune12);
  EXPECT_EQ(saved.path, dir / "600519.json");
  EXPECT_EQ(read_text(saved.path),
            "{\n  \"schemaVersion\": 1,\n  \"code\": \"600519\",\n  \"savedAt\": \"2024-06-12T10:01:30\",\n"
            "  \"data\": {\n    \"rows\": [\n      1.5\n    ],\n    \"名称\": \"茅台\"\n  }\n}");

  ReportCacheLoad load = load_report_cache(ReportCacheKind::financial_report, dir.path(), "600519", kJune12);
  EXPECT_TRUE(load.found);
  // The document sits under data, so callers must unwrap it; the load does not return the bare
  // document.
  EXPECT_EQ(load.data["data"]["名称"], "茅台");
  EXPECT_EQ(load.data["code"], "600519");

  // A key without a file is an ordinary result with found set to false, not an error.
  EXPECT_FALSE(load_report_cache(ReportCacheKind::financial_report, dir.path(), "000001", kJune12).found);
}

TEST(ReportCache, EventCalendarIsCompact) {
  TempDir dir;
  ReportCacheSave saved =
      save_report_cache(ReportCacheKind::event_calendar, dir.path(), "2024/06 财报", Json{{"rows", {1}}}, kJune12);
  // This kind is written without whitespace and names its key cacheKey, whereas the financial
  // report is indented and uses code.
  EXPECT_EQ(read_text(saved.path),
            R"({"schemaVersion":1,"cacheKey":"2024_06_财报","savedAt":"2024-06-12T10:01:30","data":{"rows":[1]}})");
}

TEST(ReportCache, RefusalsLeaveTheStoredFile) {
  TempDir dir;
  const auto kind = ReportCacheKind::earnings_radar;
  // Stores a valid envelope first, so that the refusals below have bytes they could damage.
  save_report_cache(kind, dir.path(), "20240630", "{}", kJune12);
  const std::string before = read_text(dir / "20240630.json");

  EXPECT_EQ(failure_of([&] { save_report_cache(kind, dir.path(), "20240630", "[1]", kJune12); }),
            "earnings radar cache must be an object");
  std::string oversized = R"({"x":")" + std::string(report_cache_spec(kind).cap_bytes, 'a') + R"("})";
  EXPECT_EQ(failure_of([&] { save_report_cache(kind, dir.path(), "20240630", oversized, kJune12); }),
            "earnings radar cache is too large");
  // The wrapper around the letters takes 8 bytes, 6 before and 2 after, so the text is exactly as
  // long as the cap and only the added envelope fields exceed it.
  std::string at_cap = R"({"x":")" + std::string(report_cache_spec(kind).cap_bytes - 8, 'a') + R"("})";
  EXPECT_EQ(failure_of([&] { save_report_cache(kind, dir.path(), "20240630", at_cap, kJune12); }),
            "earnings radar cache is too large");  // the envelope would outgrow what a load accepts
  EXPECT_EQ(failure_of([&] { save_report_cache(kind, dir.path(), "2024-05-31", "{}", kJune12); }),
            "invalid earnings period");
  EXPECT_EQ(read_text(dir / "20240630.json"), before);

  // An oversized stored file makes the load fail with the same message as a save, instead of being
  // reported as not found.
  fs::resize_file(dir / "20240630.json", report_cache_spec(kind).cap_bytes + 1);
  EXPECT_EQ(failure_of([&] { load_report_cache(kind, dir.path(), "20240630", kJune12); }),
            "earnings radar cache is too large");
}

// {"x": [[...]]}: an object holding `levels` - 1 nested lists, `levels` deep in all.
std::string nested_document(int levels) {
  return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(ReportCache, ADocumentTheEnvelopePushesPastTheNestingLimitIsRefused) {
  TempDir dir;
  const auto kind = ReportCacheKind::financial_report;
  // The envelope adds one level, so a document one short of the limit fills it exactly. A document
  // already at the limit would be stored one level too deep to load, and is refused before the
  // file changes.
  save_report_cache(kind, dir.path(), "600519", nested_document(kMaxJsonNestingDepth - 1), kJune12);
  EXPECT_TRUE(load_report_cache(kind, dir.path(), "600519", kJune12).found);  // reads back
  const std::string before = read_text(dir / "600519.json");

  EXPECT_THROW(save_report_cache(kind, dir.path(), "600519", nested_document(kMaxJsonNestingDepth), kJune12),
               Error);
  EXPECT_EQ(read_text(dir / "600519.json"), before);
}

}  // namespace
}  // namespace quorvane::stores
