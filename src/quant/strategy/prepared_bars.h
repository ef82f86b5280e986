// PreparedBars: one stock's bar columns in ascending date order with their indicator fields,
// kept as numeric columns for evaluation at every bar. A value that cannot be formed is
// missing (std::nullopt), never 0.
#pragma once
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/mutex.h"
#include "quant/warehouse/bar_columns.h"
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

// A set of fields, e.g. those a compiled plan reads.
using BarFieldSet = std::bitset<kBarFieldCount>;
inline BarFieldSet all_bar_fields() { return BarFieldSet().set(); }

class PreparedBars {
 public:
  PreparedBars() = default;

  std::size_t size() const { return bars_.size(); }
  bool empty() const { return bars_.empty(); }

  // The field at bar i; nullopt when missing or not finite. REQUIRES: i < size().
  std::optional<double> value(BarField field, std::size_t i) const {
    const double v = column(field)[i];
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  // The whole column; a missing value is NaN. A field left out at preparation is formed on its
  // first read (once, safe from several threads).
  std::span<const double> column(BarField field) const {
    if (!derived_) return {};  // no bars
    const double* data = derived_->columns[static_cast<std::size_t>(field)].load(
        std::memory_order_acquire);
    return {data != nullptr ? data : derived_->form(field), size()};
  }
  // The date of bar i, YYYY-MM-DD, and its day number.
  std::string date(std::size_t i) const { return bars_.date(i); }
  std::int32_t day(std::size_t i) const { return bars_.days()[i]; }
  std::string_view name(std::size_t i) const { return bars_.name(i); }
  const warehouse::BarColumns& bars() const { return bars_; }
  // The stored row at bar i (code, date, name, prices ...), built on each call.
  warehouse::StoredBar row(std::size_t i) const { return bars_.row(i); }

  // The fields whose columns exist so far.
  BarFieldSet formed() const;

  // The PreparedBar document of bar i: the fourteen stored columns, then ma5, volume_ma5, ...
  // ma250, volume_ma250, volume_ratio_20, return_20 (null when missing).
  Json bar_json(std::size_t i) const;

 private:
  friend PreparedBars prepare_bars(warehouse::BarColumns bars, BarFieldSet fields);

  // Every field's column; derived ones in one block, or formed late one by one.
  struct Derived {
    std::size_t rows = 0;
    std::span<const double> closes;
    std::span<const double> volumes;
    std::array<std::atomic<const double*>, kBarFieldCount> columns{};
    std::shared_ptr<void> block;  // keeps the derived fields formed at preparation
    Mutex late_mutex;
    std::vector<std::unique_ptr<double[]>> late GUARDED_BY(late_mutex);

    // The column of a field not formed yet, formed now.
    const double* form(BarField field) EXCLUDES(late_mutex);
    const double* form_locked(BarField field) REQUIRES(late_mutex);
    // Writes every slot of a derived field's column (forming a column it needs late).
    void fill(BarField field, std::span<double> out) REQUIRES(late_mutex);
  };

  warehouse::BarColumns bars_;
  std::shared_ptr<Derived> derived_;
};

// Prepares one stock's columns: the stored fields are the columns themselves; the derived
// fields in `fields` are formed now, in one block; any other on its first read. Every mean is
// summed afresh from the oldest to the newest value of its window, so results equal the
// straightforward computation bit for bit.
PreparedBars prepare_bars(warehouse::BarColumns bars, BarFieldSet fields = all_bar_fields());
// The same over ascending stored rows of one stock (copied into columns).
PreparedBars prepare_bars(const std::vector<warehouse::StoredBar>& rows);

// The bars ending at bar i that a field's value at bar i is formed from: 1 for a stored field,
// N for maN and volume_maN, the ratio's window, the return's look-back and the bar itself. Every
// derived field is formed from its window alone, so the newest `lookback_bars` bars of a stock
// give the same values there as its whole history.
std::size_t field_lookback_bars(BarField field);
// The longest look-back of the fields (1 for none).
std::size_t lookback_bars(BarFieldSet fields);

// Mean of values[index-window+1 .. index] added oldest first; nullopt while index + 1 < window.
std::optional<double> rolling_mean(std::span<const double> values, std::size_t index,
                                   std::size_t window);

}  // namespace quorvane::quant::strategy
