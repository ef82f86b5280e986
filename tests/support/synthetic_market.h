// Deterministic synthetic A-share daily bars for benchmarks and demos (never the app's data).
// The same options give the same market on every machine: the generator uses its own
// splitmix64 stream and Box-Muller normals, not the standard library's distributions.
//
// The market: a weekday calendar without market holidays (New Year, a Spring Festival week,
// early April, Labour Day, a June day, the National Day week); stocks that list later;
// suspensions (some long enough to be long gaps); trend regimes that change; daily limit moves
// (10%, 20% for 300/688 codes); prices on a 0.01 tick; volume in 100-share lots and amount
// consistent with the day's prices.
#pragma once
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::bench {

struct SyntheticMarketOptions {
  std::uint64_t seed = 20240105;
  int stocks = 500;
  int trading_days = 2500;                           // length of the market calendar
  std::chrono::year_month_day first_day{std::chrono::year(2014), std::chrono::January,
                                        std::chrono::day(2)};
  double late_listing_share = 0.2;                   // stocks that list after the first day
  double suspension_chance = 0.3;                    // stocks with at least one suspension
};

// A bar as the warehouse stores it: date YYYY-MM-DD; volume in shares (whole lots), amount in
// yuan, change_pct against the previous close and turnover of the free float, both in per cent.
using SyntheticBar = quant::warehouse::DailyBar;

struct SyntheticStock {
  std::string code;
  std::string name;
  std::vector<SyntheticBar> bars;
};

namespace detail {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  double uniform(double low, double high) { return low + (high - low) * uniform(); }
  int below(int bound) { return static_cast<int>(uniform() * bound); }
  double normal() {
    const double u1 = std::max(uniform(), 1e-300);
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::uint64_t state_;
};

inline bool is_market_holiday(std::chrono::year_month_day day) {
  const unsigned m = static_cast<unsigned>(day.month());
  const unsigned d = static_cast<unsigned>(day.day());
  const int y = static_cast<int>(day.year());
  const unsigned spring_start = 21 + static_cast<unsigned>(y % 3) * 7;  // late Jan to mid Feb
  const unsigned day_of_season = m == 1 ? d : (m == 2 ? d + 31 : 0);
  return (m == 1 && d == 1) || (day_of_season >= spring_start && day_of_season < spring_start + 7) ||
         (m == 4 && d >= 4 && d <= 6) || (m == 5 && d <= 3) || (m == 6 && d == 10) ||
         (m == 10 && d <= 7);
}

inline std::string iso(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

inline double tick(double price) { return std::round(price * 100.0) / 100.0; }

inline std::string stock_code(int index) {
  static constexpr int kBoards[] = {600000, 1, 300001, 688001};
  char text[8];
  std::snprintf(text, sizeof text, "%06d", kBoards[index % 4] + index / 4);
  return text;
}

inline double limit_ratio(const std::string& code) {
  return code.starts_with("300") || code.starts_with("688") ? 0.20 : 0.10;
}

// Trend regimes: drift and volatility per day, held for a random stretch.
struct Regime {
  double drift = 0.0;
  double volatility = 0.02;
  int days_left = 0;
};

// Below this price a stock's regime turns to a rebound, so prices stay on positive ticks.
inline constexpr double kReboundBelowPrice = 1.0;
inline constexpr double kReboundDrift = 0.003;

inline Regime next_regime(Random& random) {
  static constexpr double kDrifts[] = {0.0015, -0.0012, 0.0, 0.0004};  // bull, bear, flat, drift
  return {kDrifts[random.below(4)], random.uniform(0.01, 0.035), 60 + random.below(340)};
}

struct Suspension {
  int first = 0;  // calendar index
  int length = 0;
};

inline std::vector<Suspension> suspensions(Random& random, const SyntheticMarketOptions& options) {
  std::vector<Suspension> spans;
  if (random.uniform() >= options.suspension_chance) {
    return spans;
  }
  const int count = 1 + random.below(3);
  for (int i = 0; i < count; ++i) {
    const int length = random.uniform() < 0.4 ? 10 + random.below(40) : 1 + random.below(5);
    spans.push_back({random.below(options.trading_days), length});
  }
  return spans;
}

inline bool suspended(const std::vector<Suspension>& spans, int day) {
  return std::any_of(spans.begin(), spans.end(), [day](const Suspension& s) {
    return day >= s.first && day < s.first + s.length;
  });
}

inline SyntheticBar make_bar(Random& random, const std::string& date, double previous_close,
                             double limit, const Regime& regime, double float_shares,
                             double base_volume) {
  const double up_limit = tick(previous_close * (1.0 + limit));
  const double down_limit = tick(previous_close * (1.0 - limit));
  auto clamp_price = [&](double price) { return std::clamp(tick(price), down_limit, up_limit); };
  SyntheticBar bar;
  bar.date = date;
  const double move = regime.drift + regime.volatility * random.normal();
  bar.close = clamp_price(previous_close * (1.0 + move));
  bar.open = clamp_price(previous_close * (1.0 + 0.4 * move + 0.005 * random.normal()));
  const double reach = regime.volatility * 0.5;
  bar.high = clamp_price(std::max(bar.open, bar.close) * (1.0 + reach * std::fabs(random.normal())));
  bar.low = clamp_price(std::min(bar.open, bar.close) * (1.0 - reach * std::fabs(random.normal())));
  bar.high = std::max({bar.high, bar.open, bar.close});
  bar.low = std::max(0.01, std::min({bar.low, bar.open, bar.close}));
  const double activity = 1.0 + 4.0 * std::fabs(bar.close / previous_close - 1.0) / limit;
  const double lots = std::max(1.0, std::round(base_volume * activity *
                                               std::exp(0.35 * random.normal()) / 100.0));
  bar.volume = lots * 100.0;
  const double typical = (bar.open + bar.high + bar.low + bar.close) / 4.0;
  bar.amount = std::round(bar.volume * typical * 100.0) / 100.0;
  bar.change_pct = std::round((bar.close / previous_close - 1.0) * 10000.0) / 100.0;
  bar.turnover = std::round(bar.volume / float_shares * 10000.0) / 100.0;
  return bar;
}

inline SyntheticStock make_stock(int index, const std::vector<std::string>& calendar,
                                 const SyntheticMarketOptions& options) {
  Random random(options.seed * 0x100000001B3ULL + static_cast<std::uint64_t>(index) + 1);
  SyntheticStock stock;
  stock.code = stock_code(index);
  stock.name = "合成" + stock.code;
  const double limit = limit_ratio(stock.code);
  const int listing_day = random.uniform() < options.late_listing_share
                              ? random.below(std::max(1, options.trading_days * 3 / 5))
                              : 0;
  const std::vector<Suspension> spans = suspensions(random, options);
  const double float_shares = std::round(random.uniform(5e7, 5e9) / 100.0) * 100.0;
  const double base_volume = float_shares * random.uniform(0.003, 0.03);
  double close = random.uniform(3.0, 80.0);
  Regime regime = next_regime(random);
  stock.bars.reserve(calendar.size());
  for (int day = listing_day; day < static_cast<int>(calendar.size()); ++day) {
    if (regime.days_left-- <= 0) {
      regime = next_regime(random);
    }
    if (close < kReboundBelowPrice) {
      regime.drift = kReboundDrift;
    }
    if (suspended(spans, day)) {
      continue;
    }
    stock.bars.push_back(
        make_bar(random, calendar[day], close, limit, regime, float_shares, base_volume));
    close = stock.bars.back().close;
  }
  return stock;
}

inline void append_number(std::string& out, const char* key, double value) {
  out += ",\"";
  out += key;
  out += "\":";
  out += float_repr(value);
}

inline void append_bar(std::string& out, const SyntheticBar& bar) {
  out += "{\"date\":\"";
  out += bar.date;
  out += '"';
  append_number(out, "open", bar.open);
  append_number(out, "high", bar.high);
  append_number(out, "low", bar.low);
  append_number(out, "close", bar.close);
  append_number(out, "volume", bar.volume);
  append_number(out, "amount", bar.amount);
  append_number(out, "changePct", bar.change_pct);
  append_number(out, "turnover", bar.turnover);
  out += '}';
}

}  // namespace detail

// The market's trading days: weekdays from first_day without the holidays, trading_days long.
inline std::vector<std::string> synthetic_calendar(const SyntheticMarketOptions& options) {
  std::vector<std::string> days;
  days.reserve(static_cast<std::size_t>(options.trading_days));
  for (std::chrono::sys_days day(options.first_day);
       static_cast<int>(days.size()) < options.trading_days; day += std::chrono::days(1)) {
    const unsigned weekday = std::chrono::weekday(day).iso_encoding();
    if (weekday <= 5 && !detail::is_market_holiday(std::chrono::year_month_day(day))) {
      days.push_back(detail::iso(day));
    }
  }
  return days;
}

inline std::vector<SyntheticStock> generate_market(const SyntheticMarketOptions& options) {
  const std::vector<std::string> calendar = synthetic_calendar(options);
  std::vector<SyntheticStock> stocks;
  stocks.reserve(static_cast<std::size_t>(options.stocks));
  for (int index = 0; index < options.stocks; ++index) {
    stocks.push_back(detail::make_stock(index, calendar, options));
  }
  return stocks;
}

// The batch-import document of stocks [first, last): [{"code","name","bars":[{date, open, high,
// low, close, volume, amount, changePct, turnover}, ...]}, ...].
inline std::string batch_import_json(const std::vector<SyntheticStock>& stocks, std::size_t first,
                                     std::size_t last) {
  std::string out = "[";
  for (std::size_t i = first; i < std::min(last, stocks.size()); ++i) {
    const SyntheticStock& stock = stocks[i];
    out += i == first ? "{\"code\":\"" : ",{\"code\":\"";
    out += stock.code + "\",\"name\":\"" + stock.name + "\",\"bars\":[";
    for (std::size_t b = 0; b < stock.bars.size(); ++b) {
      if (b > 0) {
        out += ',';
      }
      detail::append_bar(out, stock.bars[b]);
    }
    out += "]}";
  }
  out += ']';
  return out;
}

}  // namespace quorvane::bench
