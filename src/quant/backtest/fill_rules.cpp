#include "quant/backtest/fill_rules.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quant/backtest/execution_rules.h"
#include "quant/backtest/price_limits.h"
#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::BarField;

constexpr std::array<const char*, kSkipReasonCount> kReasonNames = {
    "limit-up", "limit-down", "suspended", "volume-cap"};
constexpr std::array<const char*, kSkipReasonCount> kCountKeys = {
    "limitUp", "limitDown", "suspended", "volumeCap"};

Json skipped_fill_json(const SkippedFill& item) {
  return Json{{"date", warehouse::date_text(item.day)},
              {"code", item.code},
              {"side", item.side == TradeSide::buy ? "buy" : "sell"},
              {"reason", kReasonNames[static_cast<std::size_t>(item.reason)]},
              {"requestedShares", item.requested_shares},
              {"filledShares", item.filled_shares}};
}

}  // namespace

long long volume_cap_shares(double volume, double share) {
  if (!(volume > 0.0) || !(share > 0.0)) return 0;
  // An unbounded volume caps nothing: the order keeps its own lot limit.
  const double lots = std::floor(volume * share / static_cast<double>(kSharesPerLot));
  return static_cast<long long>(std::min(lots, kMaxLotsPerOrder)) * kSharesPerLot;
}

bool opens_at_limit(std::string_view code, const strategy::PreparedBars& bars, std::size_t i,
                    TradeSide side) {
  if (i == 0) return false;
  const std::optional<double> rate =
      limit_rate_on(board_of_code(code), is_risk_warning_name(bars.name(i)), bars.day(i));
  if (!rate) return false;
  const std::optional<PriceLimits> limits =
      price_limits(bars.column(BarField::close)[i - 1], *rate);
  const std::optional<long long> open = price_cents(bars.column(BarField::open)[i]);
  if (!limits || !open) return false;
  return side == TradeSide::buy ? *open >= limits->up_cents : *open <= limits->down_cents;
}

long long FillRules::a_share_fill(std::string_view code, const strategy::PreparedBars& bars,
                                  std::size_t i, TradeSide side, long long requested) {
  const double volume = bars.column(BarField::volume)[i];
  if (!(volume > 0.0)) return skip(code, bars, i, side, SkipReason::suspended, requested, 0);
  if (opens_at_limit(code, bars, i, side)) {
    const SkipReason reason =
        side == TradeSide::buy ? SkipReason::limit_up : SkipReason::limit_down;
    return skip(code, bars, i, side, reason, requested, 0);
  }
  const long long cap = volume_cap_shares(volume, settings_.max_volume_share);
  if (requested <= cap) return requested;
  return skip(code, bars, i, side, SkipReason::volume_cap, requested, cap);
}

long long FillRules::skip(std::string_view code, const strategy::PreparedBars& bars,
                          std::size_t i, TradeSide side, SkipReason reason, long long requested,
                          long long filled) {
  skipped_.push_back(SkippedFill{bars.day(i), std::string(code), side, reason, requested, filled});
  ++counts_[static_cast<std::size_t>(reason)];
  return filled;
}

Json FillRules::skipped_fills_json(std::size_t limit) const {
  Json counts = Json::object();
  for (std::size_t r = 0; r < kSkipReasonCount; ++r) counts[kCountKeys[r]] = counts_[r];
  Json items = Json::array();
  const std::size_t first = skipped_.size() > limit ? skipped_.size() - limit : 0;
  for (std::size_t k = first; k < skipped_.size(); ++k) {
    items.push_back(skipped_fill_json(skipped_[k]));
  }
  return Json{{"counts", std::move(counts)}, {"items", std::move(items)}};
}

void FillRules::add_skipped_fills(Json& result, std::size_t limit) const {
  if (settings_.a_share()) result["skippedFills"] = skipped_fills_json(limit);
}

}  // namespace quorvane::quant::backtest
