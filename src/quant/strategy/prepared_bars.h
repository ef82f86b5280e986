// PreparedBars: one stock's stored bars in ascending date order with their indicator fields,
// kept as numeric columns for evaluation at every bar. A value that cannot be formed is
// missing (std::nullopt), never 0.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::strategy {

// The windows of the maN and volume_maN fields, in bars.
inline constexpr std::array<int, 7> kMeanWindowsBars = {5, 10, 20, 30, 60, 120, 250};
// Window of volume_ratio_20 and look-back of return_20, in bars.
inline constexpr int kRatioWindowBars = 20;
inline constexpr int kReturnLookbackBars = 20;

// Numeric fields of a prepared bar.
enum class BarField : std::uint8_t {
  open, high, low, close, volume, amount, change_pct, turnover,
  ma5, ma10, ma20, ma30, ma60, ma120, ma250,
  volume_ma5, volume_ma10, volume_ma20, volume_ma30, volume_ma60, volume_ma120, volume_ma250,
  volume_ratio_20, return_20,
};
inline constexpr std::size_t kBarFieldCount = static_cast<std::size_t>(BarField::return_20) + 1;

// The field of that exact name; nullopt for any other name (ma7, ma05 or date have no field).
std::optional<BarField> bar_field_by_name(std::string_view name);
std::string_view bar_field_name(BarField field);

class PreparedBars {
 public:
  PreparedBars() = default;

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // The field at bar i; nullopt when missing or not finite. REQUIRES: i < size().
  std::optional<double> value(BarField field, std::size_t i) const {
    const double v = column(field)[i];
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  // The whole column; a missing value is NaN.
  std::span<const double> column(BarField field) const {
    return {columns_.data() + static_cast<std::size_t>(field) * rows_.size(), rows_.size()};
  }
  // The date of bar i, YYYY-MM-DD.
  const std::string& date(std::size_t i) const { return rows_[i].date; }
  // The copied stored row at bar i (code, date, name, prices ...).
  const warehouse::StoredBar& row(std::size_t i) const { return rows_[i]; }

  // The PreparedBar document of bar i: the fourteen stored columns, then ma5, volume_ma5, ...
  // ma250, volume_ma250, volume_ratio_20, return_20 (null when missing).
  Json bar_json(std::size_t i) const;

 private:
  friend PreparedBars prepare_bars(std::vector<warehouse::StoredBar> rows);
  std::vector<warehouse::StoredBar> rows_;
  // Every field's column back to back, in BarField order, each size() long.
  std::vector<double> columns_;
};

// Prepares ascending stored rows: every mean is summed afresh from the oldest to the newest
// value of its window, so results equal the straightforward computation bit for bit.
PreparedBars prepare_bars(std::vector<warehouse::StoredBar> rows);

// Mean of values[index-window+1 .. index] added oldest first; nullopt while index + 1 < window.
std::optional<double> rolling_mean(std::span<const double> values, std::size_t index,
                                   std::size_t window);

}  // namespace quorvane::quant::strategy
