// The fill of an order under a run's execution rules. Under the A-share rules an order fills
// nothing on a bar without volume (suspended), a buy nothing when the bar opens at or above its
// up-limit, a sell nothing when it opens at or below its down-limit, and an order at most a share
// of the bar's volume in whole lots; sells pay the dated stamp tax. Every order the rules stop or
// cut is logged for the result. Under the simple rules every order fills as planned.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/backtest/execution_choice.h"
#include "quant/backtest/trade_fee.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::backtest {

enum class SkipReason : std::uint8_t { limit_up, limit_down, suspended, volume_cap };
inline constexpr std::size_t kSkipReasonCount = 4;

// An order the rules stopped or cut. filled_shares > 0 only for a volume cut that kept some lots.
struct SkippedFill {
  std::int32_t day = 0;
  std::string code;
  TradeSide side = TradeSide::buy;
  SkipReason reason = SkipReason::suspended;
  long long requested_shares = 0;
  long long filled_shares = 0;
};

class FillRules {
 public:
  explicit FillRules(const ExecutionSettings& settings) : settings_(settings) {}

  bool a_share() const { return settings_.a_share(); }

  // Shares of an order for `requested` shares at bar i of `code`'s bars that fill: `requested`,
  // fewer whole lots, or 0. Logs every order it stops or cuts. REQUIRES: i < bars.size().
  long long fillable_shares(std::string_view code, const strategy::PreparedBars& bars,
                            std::size_t i, TradeSide side, long long requested) {
    if (!settings_.a_share() || requested <= 0) return requested;
    return a_share_fill(code, bars, i, side, requested);
  }

  // The rates of a fill on a day: `base`, with the scheduled stamp tax when it is dated.
  FeeRates fees_on(const FeeRates& base, std::int32_t day) const {
    if (!settings_.dated_stamp_tax) return base;
    return FeeRates{base.commission_rate, scheduled_stamp_tax_rate(day)};
  }

  // {counts: {limitUp, limitDown, suspended, volumeCap}, items: the last `limit` orders, in date
  // order: {date, code, side, reason, requestedShares, filledShares}}.
  Json skipped_fills_json(std::size_t limit) const;
  // Adds skippedFills to a result under the A-share rules; nothing under the simple ones.
  void add_skipped_fills(Json& result, std::size_t limit) const;

  const std::vector<SkippedFill>& skipped() const { return skipped_; }

 private:
  long long a_share_fill(std::string_view code, const strategy::PreparedBars& bars,
                         std::size_t i, TradeSide side, long long requested);
  long long skip(std::string_view code, const strategy::PreparedBars& bars, std::size_t i,
                 TradeSide side, SkipReason reason, long long requested, long long filled);

  ExecutionSettings settings_;
  std::vector<SkippedFill> skipped_;
  std::array<long long, kSkipReasonCount> counts_{};
};

// The whole lots of at most `share` of a bar's `volume` (shares); 0 below one lot.
long long volume_cap_shares(double volume, double share);

// Whether the open of bar i stops an order of `side` at the bar's price limit; false for the
// first bar (no previous close) and for bars whose board has no limit yet.
bool opens_at_limit(std::string_view code, const strategy::PreparedBars& bars, std::size_t i,
                    TradeSide side);

}  // namespace quorvane::quant::backtest
