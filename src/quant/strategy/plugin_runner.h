// The seam for plugin strategies, whose scripts run in a worker process. The strategy layer only
// sees these interfaces; the plugin layer implements them and the program hands one runner to the
// quant service at start-up. Without a runner, plugin strategies do not run in this build.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "quant/strategy/plugin_signal.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::strategy {

// Per-request time limits of the operations that open a session, in seconds.
inline constexpr double kPluginTimeoutSeconds = 15.0;
inline constexpr double kPluginSignalTimeoutSeconds = 15.0;
inline constexpr double kPluginScanTimeoutSeconds = 30.0;
inline constexpr double kPluginStockBacktestTimeoutSeconds = 30.0;
inline constexpr double kPluginMarketBacktestTimeoutSeconds = 45.0;

// One code's prepared bars from bar `first` on; the worker numbers the bars it is sent from 0.
// The bars must outlive the call that sends them.
struct UniverseBars {
  std::string code;
  const PreparedBars* bars = nullptr;
  std::size_t first = 0;
};
// The bars of every code a session evaluates, in the order given.
using BarsByCode = std::vector<UniverseBars>;

// One evaluation request: which tickers to see at which bar, with their position snapshots.
struct PluginCall {
  std::vector<std::string> selected_tickers;
  Json indices = Json::object();    // code -> index of the bar the ticker is seen at
  Json positions = Json::object();  // code -> position snapshot
  std::string signal_date;          // "" when none
  std::string profile = "balanced";
  double max_single_weight = 0.25;
  double max_total_exposure = 1.0;
  std::optional<long long> history_window;  // absent: the whole history up to the index
};

// One worker for the span of one operation. Requests are strictly sequential. Failures are
// Errors of kind kInvalidInput (the script's own error), kRuntime (the worker died or answered
// nonsense) or kTimeout (no answer within the limit, the worker is then killed).
class PluginSession {
 public:
  // Ends the worker (asked to close, then terminated), also when left by an exception.
  virtual ~PluginSession() = default;

  // Sends the bars once, before the first call.
  virtual void set_universe(const BarsByCode& bars) = 0;

  // The script's signals for one evaluation, one per code.
  virtual PluginSignals call(const PluginCall& request) = 0;
};

class PluginRunner {
 public:
  virtual ~PluginRunner() = default;

  // The host's static checks and definition run of a plugin script (initialize(context) /
  // on_bar(context, data)). Returns the cleaned text or throws Error with the user's message.
  virtual std::string validate_code(const Json& code) const = 0;

  // Checks the stored plugin document's code, starts a worker and loads the script, with the
  // given per-request limit (at least 1 second). Throws the check's or the worker's Error.
  virtual std::unique_ptr<PluginSession> open(const Json& dsl, double timeout_seconds) const = 0;
};

}  // namespace quorvane::quant::strategy
