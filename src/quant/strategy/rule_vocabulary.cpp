#include "quant/strategy/rule_vocabulary.h"

#include <algorithm>
#include <array>

namespace quorvane::quant::strategy {
namespace {

constexpr std::array<std::string_view, 11> kPlainIndicators = {
    "low",       "high",       "open",       "close",           "amount",              "volume",
    "turnover",  "return_20",  "change_pct", "volume_ratio_20", "drawdown_since_entry"};

}  // namespace

bool is_mean_window_name(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return false;
  long value = 0;
  for (char c : text.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
    value = std::min(value * 10 + (c - '0'), kMaxMeanWindowBars + 1);  // saturate: no overflow
  }
  return value >= kMinMeanWindowBars && value <= kMaxMeanWindowBars;
}

bool is_allowed_indicator(std::string_view name) {
  if (std::find(kPlainIndicators.begin(), kPlainIndicators.end(), name) != kPlainIndicators.end()) {
    return true;
  }
  return is_mean_window_name(name, "ma") || is_mean_window_name(name, "volume_ma");
}

}  // namespace quorvane::quant::strategy
