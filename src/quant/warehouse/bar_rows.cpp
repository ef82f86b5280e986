#include "quant/warehouse/bar_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr int kBarDecimals = 4;
constexpr const char* kDefaultSource = "desktop";
constexpr std::array<std::string_view, 3> kKnownAdjustments = {"hfq", "qfq", "none"};
// Keys a bar's date may come under, in order of preference.
constexpr std::array<BarKey, 3> kDateKeys = {kBarDate, kBarDay, kBarTime};

const Json kAbsent;

const Json& field(const BarFields& row, BarKey key) {
  return row[key] != nullptr ? *row[key] : kAbsent;
}

const Json& submitted_date(const BarFields& row) {
  for (const BarKey key : kDateKeys) {
    const Json& value = field(row, key);
    if (truthy(value)) {
      return value;
    }
  }
  return kAbsent;
}

double number(const BarFields& row, BarKey key) { return finite_number(field(row, key)); }

double submitted_change(const BarFields& row) {
  return row[kBarChangePct] != nullptr ? number(row, kBarChangePct)
                                       : number(row, kBarChangePctSnake);
}

// The members of a row; none of anything but an object.
BarFields row_fields(const Json& row) {
  BarFields fields{};
  if (!row.is_object()) return fields;
  for (std::size_t key = 0; key < kBarKeyCount; ++key) {
    const auto found = row.find(kBarKeyNames[key]);
    if (found != row.end()) fields[key] = &*found;
  }
  return fields;
}

void check_prices(const DailyBar& bar) {
  if (std::min({bar.open, bar.close, bar.high, bar.low}) <= 0.0) {
    throw Error("non-positive OHLC");
  }
  if (bar.high + kOhlcTolerance < std::max(bar.open, bar.close) ||
      bar.low - kOhlcTolerance > std::min(bar.open, bar.close)) {
    throw Error("OHLC logical error");
  }
  if (bar.volume < 0.0 || bar.amount < 0.0) {
    throw Error("negative volume or amount");
  }
}

constexpr double kBarScale = 1e4;             // 10^kBarDecimals
constexpr double kExactShortcutLimit = 1e11;  // value * 1e4 stays far inside the 53-bit range

// round_half_even(value, 4), with a shortcut for values that already are the double nearest to
// a 4-decimal number (the usual case for delivered prices and volumes).
double round_bar_value(double value) {
  if (std::fabs(value) < kExactShortcutLimit &&
      std::nearbyint(value * kBarScale) / kBarScale == value) {
    return value;
  }
  return round_half_even(value, kBarDecimals);
}

void round_values(DailyBar& bar) {
  for (double* value : {&bar.open, &bar.high, &bar.low, &bar.close, &bar.volume, &bar.amount,
                        &bar.change_pct, &bar.turnover}) {
    *value = round_bar_value(*value);
  }
}

std::string adjustment_text(const Json& adjustment) {
  return utf8_cut(utf8_lower(strip_unicode_space(text_or(adjustment, kDefaultAdjustment))),
                  kMaxAdjustmentChars);
}

// Ascending by date, the last submitted bar of a date kept. Throws Error("no valid daily bars")
// when nothing is left.
void order_and_deduplicate(CleanBars& clean) {
  auto by_date = [](const DailyBar& a, const DailyBar& b) { return a.date < b.date; };
  if (!std::is_sorted(clean.bars.begin(), clean.bars.end(), by_date)) {
    std::stable_sort(clean.bars.begin(), clean.bars.end(), by_date);
  }
  // Of bars sharing a date the last submitted stays; stable order keeps it last in its run.
  std::vector<DailyBar> distinct;
  distinct.reserve(clean.bars.size());
  for (DailyBar& bar : clean.bars) {
    if (!distinct.empty() && distinct.back().date == bar.date) {
      distinct.back() = std::move(bar);
      ++clean.duplicate_rows;
    } else {
      distinct.push_back(std::move(bar));
    }
  }
  clean.bars = std::move(distinct);
  if (clean.bars.empty()) {
    throw Error("no valid daily bars");
  }
}

}  // namespace

std::string lookup_adjustment(const Json& adjustment) {
  std::string text = adjustment_text(adjustment);
  return text.empty() ? kDefaultAdjustment : text;
}

std::string clean_adjustment(const Json& adjustment) {
  std::string text = adjustment_text(adjustment);
  const bool known = std::find(kKnownAdjustments.begin(), kKnownAdjustments.end(), text) !=
                     kKnownAdjustments.end();
  return known ? text : kDefaultAdjustment;
}

ImportSettings normalize_import_settings(const Json& source, const Json& adjustment) {
  std::string clean_source = utf8_cut(strip_unicode_space(text_or(source, "")), kMaxSourceChars);
  if (clean_source.empty()) {
    clean_source = kDefaultSource;
  }
  return {clean_source, clean_adjustment(adjustment)};
}

DailyBar bar_from_row(const Json& row) { return bar_from_fields(row_fields(row)); }

DailyBar bar_from_fields(const BarFields& row) {
  DailyBar bar;
  bar.date = normalize_date(submitted_date(row));
  bar.open = number(row, kBarOpen);
  bar.high = number(row, kBarHigh);
  bar.low = number(row, kBarLow);
  bar.close = number(row, kBarClose);
  bar.volume = number(row, kBarVolume);
  bar.amount = number(row, kBarAmount);
  bar.change_pct = submitted_change(row);
  bar.turnover = number(row, kBarTurnover);
  check_and_round_bar(bar);
  return bar;
}

void check_and_round_bar(DailyBar& bar) {
  check_prices(bar);
  round_values(bar);
}

CleanBars clean_daily_bar_rows(const Json& rows) {
  if (!rows.is_array()) {
    throw Error("bars must be a list");
  }
  BarRowCleaner cleaner(rows.size());
  for (const Json& row : rows) {
    if (row.is_object()) {
      cleaner.add(row_fields(row));
    } else {
      cleaner.add_non_object();
    }
  }
  return cleaner.finish();
}

void BarRowCleaner::add(const BarFields& row) {
  try {
    clean_.bars.push_back(bar_from_fields(row));
  } catch (const Error&) {
    ++clean_.invalid_rows;
  }
}

CleanBars BarRowCleaner::finish() {
  order_and_deduplicate(clean_);
  return std::move(clean_);
}

CleanBars clean_daily_bars(const std::vector<DailyBar>& bars) {
  CleanBars clean;
  clean.bars.reserve(bars.size());
  for (const DailyBar& given : bars) {
    try {
      DailyBar& bar = clean.bars.emplace_back(given);
      bar.date = normalize_date(Json(given.date));
      for (double* value : {&bar.open, &bar.high, &bar.low, &bar.close, &bar.volume, &bar.amount,
                            &bar.change_pct, &bar.turnover}) {
        if (!std::isfinite(*value)) *value = 0.0;  // as a submitted row reads it
      }
      check_and_round_bar(bar);
    } catch (const Error&) {
      clean.bars.pop_back();
      ++clean.invalid_rows;
    }
  }
  order_and_deduplicate(clean);
  return clean;
}

}  // namespace quorvane::quant::warehouse
