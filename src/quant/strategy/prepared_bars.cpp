#include "quant/strategy/prepared_bars.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/column_memory.h"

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

// Writes every slot of the mean column of one window (values.size() long); equal to
// rolling_mean at every index, NaN before the window fills.
void fill_mean_column(std::span<const double> values, std::size_t window, std::span<double> out) {
  const std::size_t n = values.size();
  const std::size_t filled_from = std::min(n, window == 0 ? n : window - 1);
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(filled_from), kMissing);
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
    out[i] = !std::isnan(mean) && mean != 0.0 ? volumes[i] / mean : kMissing;
  }
}

void fill_return_column(std::span<const double> closes, std::span<double> out) {
  const std::size_t lookback = kReturnLookbackBars;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    const double base = i >= lookback ? closes[i - lookback] : 0.0;
    out[i] = base != 0.0 ? closes[i] / base - 1.0 : kMissing;
  }
}

constexpr std::size_t kStoredFieldCount = index_of(BarField::ma5);

bool is_close_mean(BarField field) {
  return field >= BarField::ma5 && field <= BarField::ma250;
}
bool is_volume_mean(BarField field) {
  return field >= BarField::volume_ma5 && field <= BarField::volume_ma250;
}
std::size_t mean_window(BarField field) {
  const std::size_t first = is_close_mean(field) ? index_of(BarField::ma5)
                                                 : index_of(BarField::volume_ma5);
  return static_cast<std::size_t>(kMeanWindowsBars[index_of(field) - first]);
}

// The stored columns, in BarField order.
std::array<std::span<const double>, kStoredFieldCount> stored_columns(
    const warehouse::BarColumns& bars) {
  return {bars.open(),   bars.high(),   bars.low(),        bars.close(),
          bars.volume(), bars.amount(), bars.change_pct(), bars.turnover()};
}

// The derived fields to form now: those asked for, and the volume mean the ratio divides by.
BarFieldSet derived_fields(BarFieldSet fields) {
  for (std::size_t f = 0; f < kStoredFieldCount; ++f) fields.reset(f);
  if (fields.test(index_of(BarField::volume_ratio_20))) {
    fields.set(index_of(BarField::volume_ma20));
  }
  return fields;
}

Json optional_json(std::optional<double> value) { return value ? Json(*value) : Json(); }

}  // namespace

std::optional<BarField> bar_field_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == name) return static_cast<BarField>(i);
  }
  return std::nullopt;
}

std::string_view bar_field_name(BarField field) { return kFieldNames[index_of(field)]; }

std::size_t field_lookback_bars(BarField field) {
  if (is_close_mean(field) || is_volume_mean(field)) return mean_window(field);
  if (field == BarField::volume_ratio_20) return kRatioWindowBars;
  if (field == BarField::return_20) return kReturnLookbackBars + 1;
  return 1;
}

std::size_t lookback_bars(BarFieldSet fields) {
  std::size_t longest = 1;
  for (std::size_t f = 0; f < kBarFieldCount; ++f) {
    if (fields.test(f)) longest = std::max(longest, field_lookback_bars(static_cast<BarField>(f)));
  }
  return longest;
}

std::optional<double> rolling_mean(std::span<const double> values, std::size_t index,
                                   std::size_t window) {
  if (window == 0 || index >= values.size() || index + 1 < window) return std::nullopt;
  double sum = 0.0;
  for (std::size_t k = index + 1 - window; k <= index; ++k) sum += values[k];
  return sum / static_cast<double>(window);
}

const double* PreparedBars::Derived::form(BarField field) {
  MutexLock lock(late_mutex);
  return form_locked(field);
}

const double* PreparedBars::Derived::form_locked(BarField field) {
  std::atomic<const double*>& slot = columns[index_of(field)];
  if (const double* formed = slot.load(std::memory_order_relaxed)) return formed;
  double* out = late.emplace_back(std::make_unique_for_overwrite<double[]>(rows)).get();
  fill(field, std::span<double>(out, rows));
  slot.store(out, std::memory_order_release);
  return out;
}

void PreparedBars::Derived::fill(BarField field, std::span<double> out) {
  if (is_close_mean(field)) {
    fill_mean_column(closes, mean_window(field), out);
  } else if (is_volume_mean(field)) {
    fill_mean_column(volumes, mean_window(field), out);
  } else if (field == BarField::volume_ratio_20) {
    const double* means = columns[index_of(BarField::volume_ma20)].load(std::memory_order_acquire);
    if (means == nullptr) means = form_locked(BarField::volume_ma20);
    fill_volume_ratio_column(volumes, std::span<const double>(means, rows), out);
  } else {
    fill_return_column(closes, out);
  }
}

PreparedBars prepare_bars(warehouse::BarColumns bars, BarFieldSet fields) {
  PreparedBars prepared;
  const std::size_t n = bars.size();
  if (n == 0) return prepared;
  auto derived = std::make_shared<PreparedBars::Derived>();
  derived->rows = n;
  derived->closes = bars.close();
  derived->volumes = bars.volume();
  const auto stored = stored_columns(bars);
  for (std::size_t f = 0; f < kStoredFieldCount; ++f) {
    derived->columns[f].store(stored[f].data(), std::memory_order_relaxed);
  }
  // One block for the derived fields formed now; each slot is written once.
  const BarFieldSet now = derived_fields(fields);
  platform::ColumnBlock block = platform::allocate_column_block(now.count() * n);
  derived->block = std::move(block.keeper);
  double* next = block.values.data();
  MutexLock late_lock(derived->late_mutex);  // not shared yet: never waits
  for (std::size_t f = kStoredFieldCount; f < kBarFieldCount; ++f) {
    if (!now.test(f)) continue;
    derived->fill(static_cast<BarField>(f), std::span<double>(next, n));
    derived->columns[f].store(next, std::memory_order_release);
    next += n;
  }
  prepared.bars_ = std::move(bars);
  prepared.derived_ = std::move(derived);
  return prepared;
}

BarFieldSet PreparedBars::formed() const {
  BarFieldSet fields;
  if (!derived_) return fields;
  for (std::size_t f = 0; f < kBarFieldCount; ++f) {
    if (derived_->columns[f].load(std::memory_order_acquire) != nullptr) fields.set(f);
  }
  return fields;
}

PreparedBars prepare_bars(const std::vector<warehouse::StoredBar>& rows) {
  return prepare_bars(warehouse::bar_columns_of(rows));
}

Json PreparedBars::bar_json(std::size_t i) const {
  Json bar = row(i).to_json();
  for (std::size_t slot = 0; slot < kMeanWindowsBars.size(); ++slot) {
    bar[std::string(bar_field_name(close_mean_field(slot)))] = optional_json(value(close_mean_field(slot), i));
    bar[std::string(bar_field_name(volume_mean_field(slot)))] = optional_json(value(volume_mean_field(slot), i));
  }
  bar["volume_ratio_20"] = optional_json(value(BarField::volume_ratio_20, i));
  bar["return_20"] = optional_json(value(BarField::return_20, i));
  return bar;
}

}  // namespace quorvane::quant::strategy
