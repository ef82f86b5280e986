// Both sides of a plugin script run in signal terms: how much history and which position
// snapshot the script gets, what its typed signals mean for a run (target weight, price levels)
// and how one becomes the system's signal document.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/strategy/plugin_signal.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/strategy_record.h"

namespace quorvane::quant::strategy {

inline constexpr long long kPythonPluginHistoryWindow = 260;
inline constexpr long long kPythonPluginMinHistoryWindow = 30;
inline constexpr long long kPythonPluginMaxHistoryWindow = 1200;
inline constexpr long long kPythonPluginMaxCooldownDays = 60;

// A requested history window: whole, 30..1200; the default when it is not a number or not above 0.
long long clean_history_window(const Json& value,
                               long long default_window = kPythonPluginHistoryWindow);
// The window a run requested (already clean), else the strategy parameters' historyWindow (or
// history_window), else the default.
long long plugin_history_window(std::optional<long long> requested, const Json& dsl,
                                long long default_window = kPythonPluginHistoryWindow);
// The strategy parameters' cooldown in days, 0..60.
long long plugin_cooldown_days(const Json& dsl);
// The weight limits a worker call passes on, from a risk block: the positionRatio (0.25 when
// not a number) and positionRatio x maxPositions (maxPositions 5 when not a number).
struct PluginWeightLimits {
  double max_single_weight = 0.25;
  double max_total_exposure = 1.25;
};
PluginWeightLimits plugin_weight_limits(const Json& risk);

// A new position's price levels: the signal's stop_loss / take_profit when above 0, else the
// fill price moved by the risk block's stopLossPct / takeProfitPct when that is above 0, else
// 0.0 (none).
struct PluginPriceLevels {
  double stop_loss = 0.0;
  double take_profit = 0.0;
};
PluginPriceLevels plugin_entry_levels(const PluginSignal& signal, const Json& risk,
                                      double fill_price);

// The last window bars of a bar array (all of them when window <= 0).
Json plugin_recent_bars(const Json& bars, long long window);

// The per-stock position snapshot sent to the worker.
struct PluginPosition {
  double quantity = 0;
  double entry_price = 0;
  double weight = 0;
  double highest = 0;
  double stop_loss = 0;
  double take_profit = 0;
  std::optional<long long> holding_days;  // absent: the caller does not know it
};
Json plugin_position_payload(const PluginPosition& position);

std::string plugin_signal_title(std::string_view side, std::string_view action);
Json plugin_invalidation(std::string_view side, const Json& latest, const PluginSignal& signal);
// The signal's target weight, else the default (a number or a risk block's "positionRatio"),
// read as a percentage above 1, clamped to 0.01 .. cap.
double plugin_target_weight(const PluginSignal& signal, const Json& default_value = 0.25,
                            std::optional<double> cap = std::nullopt);
// A price level at least 0, 4 decimals.
double plugin_price_level(double level);

// The signal document of one signal (nullptr counts as the default signal) seen at the latest
// bar. dataset_version is the warehouse's latest dataset version, read by the caller.
Json normalize_plugin_signal(const StrategyRecord& strategy, std::string_view code,
                             const Json& latest, const PluginSignal* signal, double position_quantity,
                             std::string_view dataset_version);
// The document for a code from the answer's signals, with the bar-quality report of the bars
// against the trading calendar (a weekday estimate without one).
Json plugin_signal_for_code(const StrategyRecord& strategy, std::string_view code,
                            const Json& bars, const PluginSignals& signals,
                            double position_quantity,
                            const std::vector<std::string>* trading_calendar,
                            std::string_view dataset_version);
// The same over the prepared bars from bar `first` on. REQUIRES: first < bars.size().
Json plugin_signal_for_code(const StrategyRecord& strategy, std::string_view code,
                            const PreparedBars& bars, std::size_t first,
                            const PluginSignals& signals, double position_quantity,
                            const std::vector<std::string>* trading_calendar,
                            std::string_view dataset_version);

}  // namespace quorvane::quant::strategy
