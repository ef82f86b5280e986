// Generating signals from stored bars: the per-call context shared by every stock of a call, and
// the generate_signal operation for one stock.
#pragma once
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/run_control.h"
#include "quant/db/connection.h"
#include "quant/signals/signal_options.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/strategy_evaluation.h"
#include "quant/strategy/strategy_record.h"
#include "quant/warehouse/bar_column_store.h"

namespace quorvane::quant::signals {

// The feature name of both signal operations' plugin branch in a build without plugins.
inline constexpr const char* kPluginSignalsFeature = "python plugin signals";

// The active strategy's current record on this connection; throws Error("strategy not found")
// with kind kNotFound.
strategy::StrategyRecord current_strategy(const db::Connection& connection,
                                          std::string_view strategy_id);

// What the stocks of one call share: the strategy, its compiled plan, the newest dataset version
// and the trading calendar, and the call's progress and cancellation. Reads go through the
// caller's connection.
class SignalContext {
 public:
  SignalContext(const db::Connection& connection, const strategy::ScriptEngine* scripts,
                std::string_view strategy_id, const RunControl& control = no_run_control());

  const strategy::StrategyRecord& strategy() const { return strategy_; }
  const RunControl& control() const { return control_; }
  bool is_plugin() const;
  const std::string& dataset_version() const { return dataset_version_; }
  // The stored trading calendar, read once.
  const std::vector<std::string>& calendar();
  // The whole stored history of a stock given clean (the column store is looked up once).
  warehouse::BarColumns stored_bars(std::string_view clean_code) { return bar_reader_.read(clean_code); }

  // The signal of one stock with its bars loaded once: the SignalDocument, or the too-few-bars
  // document. Throws Error for a bad code or date bound, and when the strategy does not compile
  // (the same failure for every stock).
  Json signal_for(const Json& code, const SignalOptions& options) {
    return signal_of(read_stock(code, options), options);
  }

  // signal_for in two steps, so that many stocks can be graded and evaluated side by side:
  // read_stock on the context's thread (it reads through the connection, and compiles the plan
  // and reads the calendar on the first stock with enough bars), then signal_of on any thread.
  struct StockRead {
    std::string clean_code;
    warehouse::BarColumns columns;  // within the options' dates
  };
  // Throws as signal_for does.
  StockRead read_stock(const Json& code, const SignalOptions& options);
  // The signal of a stock read_stock answered; several may run at once. Throws only for memory.
  Json signal_of(StockRead read, const SignalOptions& options) const;

 private:
  const strategy::StrategyPlan& plan();

  const db::Connection& connection_;
  const strategy::ScriptEngine* scripts_;
  const RunControl& control_;
  strategy::StrategyRecord strategy_;
  std::string dataset_version_;
  std::optional<strategy::StrategyPlan> plan_;
  std::exception_ptr plan_failure_;
  std::optional<std::vector<std::string>> calendar_;
  warehouse::StockBarReader bar_reader_;
};

// The SignalDocument of the stock's latest stored bar, stored unless options say otherwise (in
// one write transaction), or {ok: false, error, bars} with fewer than 30 bars (nothing stored).
// Throws Error for an unknown strategy or an invalid code.
// Plugin strategies run in a worker from `plugins` (none: not supported).
Json generate_signal(const db::Connection& connection, const strategy::ScriptEngine* scripts,
                     std::string_view strategy_id, const warehouse::RequestedCode& code,
                     const SignalOptions& read,
                     const strategy::PluginRunner* plugins = nullptr);

}  // namespace quorvane::quant::signals
