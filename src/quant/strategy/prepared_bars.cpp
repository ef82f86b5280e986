#include "quant/strategy/prepared_bars.h"

#include <limits>
#include <string>

namespace quorvane::quant::strategy {
namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
// Bars whose window sums run side by side; each lane adds in the same order as rolling_mean.
constexpr std::size_t kMeanLanes = 4;

constexpr std::array<std::string_view, kBarFieldCount> kFieldNames = {
    "open",         "high",         "low",          "close",        "volume",
    "amount",       "change_pct",   "turnover",     "ma5",          "ma10",
    "ma20",         "ma30",         "ma60",         "ma120",        "ma250",
    "volume_ma5",   "volume_ma10",  "volume_ma20",  "volume_ma30",  "volume_ma60",
    "volume_ma120", "volume_ma250", "volume_ratio_20", "return_20"};

constexpr std::size_t index_of(BarField field) { return static_cast<std::size_t>(field); }

BarField close_mean_field(std::size_t window_slot) {
  return static_cast<BarField>(index_of(BarField::ma5) + window_slot);
}
BarField volume_mean_field(std::size_t window_slot) {
  return static_cast<BarField>(index_of(BarField::volume_ma5) + window_slot);
}

// Writes the mean column of one window over out (values.size() long, all NaN on entry);
// equal to rolling_mean at every index.
void fill_mean_column(std::span<const double> values, std::size_t window, std::span<double> out) {
  const std::size_t n = values.size();
  if (window == 0 || n < window) return;
  const auto divisor = static_cast<double>(window);
  std::size_t i = window - 1;
  for (; i + kMeanLanes <= n; i += kMeanLanes) {
    std::array<double, kMeanLanes> sums{};
    const double* first = values.data() + (i + 1 - window);
    for (std::size_t k = 0; k < window; ++k) {
      for (std::size_t lane = 0; lane < kMeanLanes; ++lane) sums[lane] += first[k + lane];
    }
    for (std::size_t lane = 0; lane < kMeanLanes; ++lane) out[i + lane] = sums[lane] / divisor;
  }
  for (; i < n; ++i) out[i] = *rolling_mean(values, i, window);
}

void fill_volume_ratio_column(std::span<const double> volumes,
                              std::span<const double> volume_means, std::span<double> out) {
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const double mean = volume_means[i];
    if (!std::isnan(mean) && mean != 0.0) out[i] = volumes[i] / mean;
  }
}

void fill_return_column(std::span<const double> closes, std::span<double> out) {
  const std::size_t lookback = kReturnLookbackBars;
  for (std::size_t i = lookback; i < closes.size(); ++i) {
    const double base = closes[i - lookback];
    if (base != 0.0) out[i] = closes[i] / base - 1.0;
  }
}

// The stored numeric fields, in BarField order.
constexpr std::array<double warehouse::DailyBar::*, 8> kStoredFields = {
    &warehouse::DailyBar::open,   &warehouse::DailyBar::high,   &warehouse::DailyBar::low,
    &warehouse::DailyBar::close,  &warehouse::DailyBar::volume, &warehouse::DailyBar::amount,
    &warehouse::DailyBar::change_pct, &warehouse::DailyBar::turnover};

Json optional_json(std::optional<double> value) { return value ? Json(*value) : Json(); }

}  // namespace

std::optional<BarField> bar_field_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == name) return static_cast<BarField>(i);
  }
  return std::nullopt;
}

std::string_view bar_field_name(BarField field) { return kFieldNames[index_of(field)]; }

std::optional<double> rolling_mean(std::span<const double> values, std::size_t index,
                                   std::size_t window) {
  if (window == 0 || index >= values.size() || index + 1 < window) return std::nullopt;
  double sum = 0.0;
  for (std::size_t k = index + 1 - window; k <= index; ++k) sum += values[k];
  return sum / static_cast<double>(window);
}

PreparedBars prepare_bars(std::vector<warehouse::StoredBar> rows) {
  PreparedBars prepared;
  const std::size_t n = rows.size();
  // One block for all columns; derived fields start missing.
  prepared.columns_.assign(kBarFieldCount * n, kMissing);
  const auto column = [&](BarField field) {
    return std::span<double>(prepared.columns_.data() + index_of(field) * n, n);
  };
  for (std::size_t f = 0; f < kStoredFields.size(); ++f) {
    double* out = prepared.columns_.data() + f * n;
    for (std::size_t i = 0; i < n; ++i) out[i] = rows[i].*kStoredFields[f];
  }
  const std::span<const double> closes = column(BarField::close);
  const std::span<const double> volumes = column(BarField::volume);
  for (std::size_t slot = 0; slot < kMeanWindowsBars.size(); ++slot) {
    const auto window = static_cast<std::size_t>(kMeanWindowsBars[slot]);
    fill_mean_column(closes, window, column(close_mean_field(slot)));
    fill_mean_column(volumes, window, column(volume_mean_field(slot)));
  }
  fill_volume_ratio_column(volumes, column(BarField::volume_ma20),
                           column(BarField::volume_ratio_20));
  fill_return_column(closes, column(BarField::return_20));
  prepared.rows_ = std::move(rows);
  return prepared;
}

Json PreparedBars::bar_json(std::size_t i) const {
  Json bar = rows_[i].to_json();
  for (std::size_t slot = 0; slot < kMeanWindowsBars.size(); ++slot) {
    bar[std::string(bar_field_name(close_mean_field(slot)))] = optional_json(value(close_mean_field(slot), i));
    bar[std::string(bar_field_name(volume_mean_field(slot)))] = optional_json(value(volume_mean_field(slot), i));
  }
  bar["volume_ratio_20"] = optional_json(value(BarField::volume_ratio_20, i));
  bar["return_20"] = optional_json(value(BarField::return_20, i));
  return bar;
}

}  // namespace quorvane::quant::strategy
