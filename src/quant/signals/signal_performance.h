// How stored buy and sell signals worked out over the stock's later stored bars: per signal and
// horizon the return from the signal day's close, the excursions and whether the move went the
// signal's way; per horizon the hit rate and average figures. Nothing is stored.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/signals/signal_options.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::signals {

inline constexpr std::size_t kMaxPerformanceRows = 80;
inline constexpr const char* kPerformanceNote =
    "后验跟踪按信号日收盘价与后续本地日K计算，买入信号看上涨，卖出风险看后续下跌或避险效果。";

// One signal at one horizon; figures already rounded, hit from the unrounded direction return.
struct SignalOutcome {
  int horizon = 0;          // trading days after the entry bar
  std::string date;         // date of the bar at the horizon
  double entry_close = 0.0;             // 4 decimals
  double exit_close = 0.0;              // 4 decimals
  double return_pct = 0.0;              // 2 decimals
  double direction_return_pct = 0.0;    // the return in the signal's favour, 2 decimals
  double mfe_pct = 0.0;                 // maximum favourable excursion, 2 decimals
  double mae_pct = 0.0;                 // maximum adverse excursion, 2 decimals
  bool hit = false;

  Json to_json() const;
};

// The outcome of a signal dated signal_date on side ("sell", anything else counts as "buy")
// over the stock's ascending bars: entry at the first bar on or after the date, exit h bars
// later. Nothing without h later bars, a positive entry close and a positive close in the window.
std::optional<SignalOutcome> signal_outcome_for_horizon(std::string_view side,
                                                        std::string_view signal_date,
                                                        const warehouse::BarColumns& bars,
                                                        int horizon);

// The newest buy and sell signals in read-back form with strategyId and strategyName, for one
// strategy (or all when empty). limit is clamped to 1..500.
Json signal_rows_for_outcomes(const db::Connection& connection, std::string_view strategy_id,
                              long long limit, std::string_view today);

// The performance result over the options' horizons and limit. Reads from one snapshot; each
// stock's history is read once (from the column store when it holds it). Throws Error for a
// stored signal with an invalid code, a stock whose stored dates are damaged, or a database
// failure. An empty today means the local date.
Json signal_performance_summary(const db::Connection& connection, std::string_view strategy_id,
                                const PerformanceOptions& read, std::string_view today = "");

}  // namespace quorvane::quant::signals
