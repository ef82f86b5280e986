// Validation of submitted bar rows and of the import settings.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::warehouse {

inline constexpr std::size_t kMaxSourceChars = 40;
inline constexpr std::size_t kMaxAdjustmentChars = 12;

struct ImportSettings {
  std::string source;      // trimmed, at most 40 characters, "desktop" when empty
  std::string adjustment;  // "qfq", "hfq" or "none"
};

// Source and adjustment as stored; an unknown adjustment becomes "qfq".
ImportSettings normalize_import_settings(const Json& source, const Json& adjustment);
// The adjustment alone, cleaned as in normalize_import_settings.
std::string clean_adjustment(const Json& adjustment);
// Trimmed, lower-cased, cut to 12 characters, "qfq" when empty; not checked against the
// known values (an unknown adjustment simply finds no rows).
std::string lookup_adjustment(const Json& adjustment);

// The members of a submitted row that reading it looks at.
enum BarKey : std::size_t { kBarDate, kBarDay, kBarTime, kBarOpen, kBarHigh, kBarLow, kBarClose,
                            kBarVolume, kBarAmount, kBarChangePct, kBarChangePctSnake,
                            kBarTurnover, kBarKeyCount };
inline constexpr std::array<std::string_view, kBarKeyCount> kBarKeyNames = {
    "date", "day", "time", "open", "high", "low", "close", "volume", "amount", "changePct",
    "change_pct", "turnover"};

// A submitted row's values under those keys, nullptr for a key it lacks.
using BarFields = std::array<const Json*, kBarKeyCount>;

// One submitted row as a DailyBar, every number rounded to 4 decimals. Throws Error with
// "non-positive OHLC", "OHLC logical error", "negative volume or amount" or a date error.
DailyBar bar_from_row(const Json& row);
// The same for a row's values read some other way.
DailyBar bar_from_fields(const BarFields& row);
// The price and volume checks of bar_from_row on a bar read some other way, then the same
// rounding. Throws the same errors.
void check_and_round_bar(DailyBar& bar);

struct CleanBars {
  std::vector<DailyBar> bars;  // ascending by date, one per date (the last submitted wins)
  long long invalid_rows = 0;
  long long duplicate_rows = 0;
};

// Throws Error("bars must be a list") for a non-list and Error("no valid daily bars") when
// nothing survives.
CleanBars clean_daily_bar_rows(const Json& rows);

// Cleans the rows of a list one at a time, as clean_daily_bar_rows does the whole list.
class BarRowCleaner {
 public:
  explicit BarRowCleaner(std::size_t expected_rows = 0) { clean_.bars.reserve(expected_rows); }
  void add(const BarFields& row);                  // a row that is an object
  void add_non_object() { ++clean_.invalid_rows; }  // any other list element
  // Throws Error("no valid daily bars") when nothing survives.
  CleanBars finish();

 private:
  CleanBars clean_;
};
// The same for bars read some other way: each goes through the checks and rounding of a
// submitted row (a date normalize_date rejects, or a failed check, makes it invalid).
CleanBars clean_daily_bars(const std::vector<DailyBar>& bars);

}  // namespace quorvane::quant::warehouse
