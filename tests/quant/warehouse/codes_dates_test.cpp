#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

TEST(NormalizeCode, AcceptsMarketPrefixesAndSuffixes) {
  const std::pair<Json, std::string> accepted[] = {
      {"600000", "600000"},   {"SH600000", "600000"}, {"sh.600000", "600000"},
      {"600000.SH", "600000"}, {"sz:000001", "000001"}, {"bj430047", "430047"},
      {" 600000sh ", "600000"}, {"sh600000.sz", "600000"}, {600000, "600000"},
  };
  for (const auto& [value, code] : accepted) {
    EXPECT_EQ(normalize_code(value), code) << value.dump();
  }
  for (const Json& value : {Json("60000"), Json("6000000"), Json("hk00700"), Json(nullptr),
                            Json("sh..600000"), Json(".600000")}) {
    try {
      normalize_code(value);
      ADD_FAILURE() << value.dump() << " accepted";
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), kBadCodeMessage);
    }
  }
}

TEST(UniqueCodes, KeepsFirstSeenOrderSkipsBlanksAndListsErrors) {
  Json errors = Json::array();
  const auto codes = unique_codes(
      Json::array({"sz000001", " ", "600000", "000001", "bad-code-that-is-far-too-long-to-keep",
                   "SH600000", nullptr}),
      &errors);
  EXPECT_EQ(codes, (std::vector<std::string>{"000001", "600000"}));
  EXPECT_EQ(dump_json(errors),
            R"([{"code":"bad-code-that-is-far-too","error":"股票代码格式不正确，请输入6位A股代码"}])");
}

TEST(StockNames, CleanNameAndPlaceholders) {
  EXPECT_EQ(clean_name("  浦发银行 ", "600000"), "浦发银行");
  EXPECT_EQ(clean_name("", "600000"), "600000");
  EXPECT_EQ(clean_name(0, "600000"), "600000");
  EXPECT_EQ(clean_name("\u3000", "600000"), "600000");
  EXPECT_EQ(clean_name(std::string(90, 'x')).size(), 80u);

  EXPECT_TRUE(placeholder_stock_name("", "600000"));
  EXPECT_TRUE(placeholder_stock_name(" 600000 ", "600000"));
  EXPECT_TRUE(placeholder_stock_name("60-00_0/0.0", "600000"));
  EXPECT_FALSE(placeholder_stock_name("浦发银行", "600000"));
  EXPECT_FALSE(placeholder_stock_name("ST 600000", "600000"));
}

TEST(NormalizeDate, AcceptsCommonFormsAndRejectsImpossibleDates) {
  for (const Json& value : {Json("2024-01-05"), Json("2024-01-05 15:00:00"), Json("20240105"),
                            Json("2024/01/05"), Json(20240105), Json(" 2024.01.05 ")}) {
    EXPECT_EQ(normalize_date(value), "2024-01-05") << value.dump();
  }
  const std::pair<Json, std::string> rejected[] = {
      {"2024-1-5", "invalid date"},
      {"", "invalid date"},
      {"2024-13-01", "time data '2024-13-01' does not match format '%Y-%m-%d'"},
      {"2023-02-29", "time data '2023-02-29' does not match format '%Y-%m-%d'"},
      {"20241301", "time data '20241301' does not match format '%Y%m%d'"},
  };
  for (const auto& [value, message] : rejected) {
    try {
      normalize_date(value);
      ADD_FAILURE() << value.dump() << " accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

TEST(DayArithmetic, LagsSpansAndEstimates) {
  EXPECT_EQ(date_lag_days("2024-01-03", "2024-01-05"), 2);
  EXPECT_EQ(date_lag_days("2024-01-05", "2024-01-03"), 0);
  EXPECT_EQ(date_lag_days("2024-01-05T09:00:00", "2024-03-01"), 56);
  EXPECT_EQ(date_lag_days("garbage", "2024-03-01"), 0);

  struct Span {
    const char* start;
    const char* end;
    long long weekdays;
    long long estimate;
  };
  const Span spans[] = {
      {"2024-01-01", "2024-12-31", 262, 245},  // the whole year 2024
      {"2024-01-01", "2024-01-10", 8, 7},
      {"2024-01-05", "2024-01-05", 1, 1},
      {"2024-01-06", "2024-01-07", 0, 0},      // a weekend
      {"2024-01-10", "2024-01-01", 0, 0},      // end before start
      {"bad", "2024-01-01", 0, 0},
  };
  for (const Span& s : spans) {
    EXPECT_EQ(weekday_span_count(s.start, s.end), s.weekdays) << s.start << " " << s.end;
    EXPECT_EQ(estimated_trading_span_count(s.start, s.end), s.estimate) << s.start << " " << s.end;
  }
  EXPECT_EQ(weekdays_between("2024-01-05", "2024-01-22"), 10);
  EXPECT_EQ(weekdays_between("2024-01-05", "2024-01-08"), 0);
}

}  // namespace
}  // namespace quorvane::quant::warehouse
