/*
 * Checks how submitted JSON rows become clean daily bars. One function turns a single row into a
 * bar or throws with the reason, and another runs over a whole list, counting bad rows and keeping
 * the last row for each date. The settings tests cover the cleaning of source and adjustment.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "quant/warehouse/bar_rows.h"

namespace quorvane::quant::warehouse {
namespace {

// Open, high and low are fixed, so the row is valid for a close between 9.5 and 10.5.
Json row(const std::string& date, double close = 10.0) {
  return Json{{"date", date}, {"open", 10.0}, {"high", 10.5}, {"low", 9.5}, {"close", close},
              {"volume", 100.0}, {"amount", 1000.0}};
}

std::string failure_of(const Json& submitted) {
  try {
    bar_from_row(submitted);
    return "";
  } catch (const Error& error) {
    return error.what();
  }
}

TEST(BarFromRow, ReadsDateKeysChangeKeysAndRoundsToFourDecimals) {
  // The date may come under "day" and without dashes, and a number may come as text: "1.234567" is
  // read and rounded to 1.2346.
  Json by_day = row("");
  by_day.erase("date");
  by_day["day"] = "20240105";
  by_day["turnover"] = "1.234567";
  const DailyBar bar = bar_from_row(by_day);
  EXPECT_EQ(bar.date, "2024-01-05");
  EXPECT_EQ(bar.turnover, 1.2346);

  Json both = row("2024-01-05");
  // "changePct" wins by being present, even when null, and then counts as 0. "change_pct" is used
  // only when the other key is gone.
  both["changePct"] = nullptr;
  both["change_pct"] = 1.5;
  EXPECT_EQ(bar_from_row(both).change_pct, 0.0);
  both.erase("changePct");
  EXPECT_EQ(bar_from_row(both).change_pct, 1.5);

  // A missing volume counts as 0 and the row stays valid, unlike a missing price.
  Json no_volume = row("2024-01-05");
  no_volume.erase("volume");
  EXPECT_EQ(bar_from_row(no_volume).volume, 0.0);
}

TEST(BarFromRow, RejectsImpossibleRows) {
  // Changes one field of a valid row. A discarded value means the key is to be erased, since null
  // would leave the key in place.
  auto with = [](const char* key, Json value) {
    Json r = row("2024-01-05");
    if (value.is_discarded()) {
      r.erase(key);
    } else {
      r[key] = std::move(value);
    }
    return r;
  };
  const Json absent(Json::value_t::discarded);
  // Each case breaks one rule: a high of 9.99 lies under the open of 10, a low of 10.1 lies over
  // it, and the last date lacks its leading zeros.
  const std::pair<Json, std::string> cases[] = {
      {with("open", absent), "non-positive OHLC"},
      {with("low", -1.0), "non-positive OHLC"},
      {with("high", 9.99), "OHLC logical error"},
      {with("low", 10.1), "OHLC logical error"},
      {with("amount", -5.0), "negative volume or amount"},
      {with("date", "2024-1-5"), "invalid date"},
  };
  for (const auto& [submitted, message] : cases) {
    EXPECT_EQ(failure_of(submitted), message) << submitted.dump();
  }
  // Within 1e-9 of the body the high and low still pass.
  Json tolerated = row("2024-01-05", 10.0);
  tolerated["high"] = 10.0;
  tolerated["close"] = 10.0000000005;
  EXPECT_EQ(failure_of(tolerated), "");
  // The tiny excess is gone after rounding to four decimals.
  EXPECT_EQ(bar_from_row(tolerated).close, 10.0);
}

TEST(CleanDailyBarRows, CountsInvalidAndDuplicatesLastWinsSorted) {
  // Two of the six entries are invalid. Three share January 8, which makes two duplicates, and the
  // last of them, with 10.4, is kept.
  const Json rows = Json::array({row("2024-01-08", 10.1), "not an object", row("2024-01-05", 10.2),
                                 row("2024-01-08", 10.3), row("bad"), row("2024-01-08", 10.4)});
  const CleanBars clean = clean_daily_bar_rows(rows);
  ASSERT_EQ(clean.bars.size(), 2u);
  EXPECT_EQ(clean.bars[0].date, "2024-01-05");
  EXPECT_EQ(clean.bars[1].date, "2024-01-08");
  EXPECT_EQ(clean.bars[1].close, 10.4);
  EXPECT_EQ(clean.invalid_rows, 2);
  EXPECT_EQ(clean.duplicate_rows, 2);

  // The inner handler checks the message and rethrows, so that the outer macro still sees the
  // exception type.
  EXPECT_THROW(
      {
        try {
          clean_daily_bar_rows(Json::object());
        } catch (const Error& error) {
          EXPECT_STREQ(error.what(), "bars must be a list");
          throw;
        }
      },
      Error);
  try {
    clean_daily_bar_rows(Json::array({row("bad")}));
    // Reached only when nothing was thrown, so a list with no valid row cannot pass silently.
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "no valid daily bars");
  }
}

TEST(ImportSettings, SourceAndAdjustmentAreCleaned) {
  // Sources are trimmed and cut to 40 characters, with "desktop" for empty or null. Adjustments
  // are trimmed and lower-cased, and unknown ones become qfq.
  const std::tuple<Json, Json, std::string, std::string> cases[] = {
      {"", "", "desktop", "qfq"},
      {"  desktop-kline ", " HFQ ", "desktop-kline", "hfq"},
      {std::string(50, 's'), "none", std::string(40, 's'), "none"},
      {nullptr, "weird", "desktop", "qfq"},
  };
  for (const auto& [source, adjustment, clean_source, clean_adj] : cases) {
    const ImportSettings settings = normalize_import_settings(source, adjustment);
    EXPECT_EQ(settings.source, clean_source);
    EXPECT_EQ(settings.adjustment, clean_adj);
  }
  // Unlike the import settings, a lookup keeps an unknown adjustment after tidying it, and only an
  // empty one becomes qfq.
  EXPECT_EQ(lookup_adjustment(" Weird "), "weird");
  EXPECT_EQ(lookup_adjustment(""), "qfq");
}

}  // namespace
}  // namespace quorvane::quant::warehouse
