#include "quant/signals/plugin_signal_scan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/stage_progress.h"
#include "quant/signals/signal_document.h"
#include "quant/strategy/plugin_signals.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::signals {
namespace {

using strategy::PreparedBars;

// One stock the worker sees: its bars from `first` on.
struct WindowedStock {
  std::string code;
  PreparedBars bars;
  std::size_t first = 0;
  Json position;
};

std::size_t window_start(const PreparedBars& bars, long long window) {
  return bars.size() - std::min(bars.size(), static_cast<std::size_t>(window));
}

// One session, one call with every stock seen at its own last bar; the script's signals by
// code. The session ends before this returns, however it returns.
strategy::PluginSignals ask_worker(const strategy::PluginRunner* plugins, const Json& dsl, double timeout_seconds,
                const std::vector<WindowedStock>& stocks, const std::string& signal_date,
                long long window) {
  if (plugins == nullptr) throw_not_supported_yet(kPluginSignalsFeature);
  const strategy::PluginWeightLimits limits =
      strategy::plugin_weight_limits(member_or_null(dsl, "risk"));
  strategy::BarsByCode universe;
  strategy::PluginCall call;
  for (const WindowedStock& stock : stocks) {
    universe.push_back({stock.code, &stock.bars, stock.first});
    call.selected_tickers.push_back(stock.code);
    call.indices[stock.code] = stock.bars.size() - 1 - stock.first;
    call.positions[stock.code] = stock.position;
  }
  call.signal_date = signal_date;
  call.max_single_weight = limits.max_single_weight;
  call.max_total_exposure = limits.max_total_exposure;
  call.history_window = window;
  const std::unique_ptr<strategy::PluginSession> session = plugins->open(dsl, timeout_seconds);
  session->set_universe(universe);
  return session->call(call);
}

double recent_highest_high(const PreparedBars& bars) {
  const auto highs = bars.column(strategy::BarField::high);
  double highest = 0.0;
  for (std::size_t i = window_start(bars, kHighestHighBars); i < bars.size(); ++i) {
    if (std::isfinite(highs[i])) highest = std::max(highest, highs[i]);
  }
  return highest;
}

const Json& dsl_of(const SignalContext& context) { return context.strategy().dsl; }

}  // namespace

Json generate_plugin_signal(SignalContext& context, const strategy::PluginRunner* plugins,
                            const warehouse::RequestedCode& code, const SignalOptions& read) {
  const std::string& clean_code = code.value();
  warehouse::BarColumns rows = context.stored_bars(clean_code).slice(read.start_date, read.end_date);
  if (rows.size() < kMinimumSignalBars) return too_few_bars(rows.size());
  const long long window = strategy::plugin_history_window(read.history_window, dsl_of(context));
  std::vector<WindowedStock> stocks(1);
  WindowedStock& stock = stocks.front();
  stock.code = clean_code;
  stock.bars = strategy::prepare_bars(std::move(rows));
  stock.first = window_start(stock.bars, window);
  const double shares = static_cast<double>(std::max(0LL, read.position_quantity));
  strategy::PluginPosition position;
  position.quantity = shares;
  position.entry_price = read.entry_price;
  position.weight = read.position_weight;
  position.highest = recent_highest_high(stock.bars);
  stock.position = strategy::plugin_position_payload(position);
  const std::string signal_date = stock.bars.date(stock.bars.size() - 1);
  const strategy::PluginSignals signals = ask_worker(
      plugins, dsl_of(context), strategy::kPluginSignalTimeoutSeconds, stocks, signal_date, window);
  return strategy::plugin_signal_for_code(context.strategy(), clean_code, stock.bars, 0, signals,
                                          shares, &context.calendar(),
                                          context.dataset_version());
}

PluginScan scan_plugin_stocks(SignalContext& context, const strategy::PluginRunner* plugins,
                              const std::vector<std::string>& codes, const ScanOptions& read) {
  PluginScan scan;
  const long long window =
      strategy::plugin_history_window(read.signal.history_window, dsl_of(context));
  std::vector<WindowedStock> kept;
  StageProgress progress(context.control(), "stocks", codes.size());
  for (const std::string& code : codes) {
    if (kept.size() >= static_cast<std::size_t>(read.limit)) break;
    progress.check();
    progress.advance();
    ++scan.scanned;
    warehouse::BarColumns rows;
    try {
      rows = context.stored_bars(warehouse::normalize_code(code))
                 .slice(read.signal.start_date, read.signal.end_date);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& failure) {
      scan.errors.push_back(Json{{"code", code}, {"error", failure.what()}});
      continue;
    }
    if (rows.size() < kMinimumSignalBars) {
      scan.errors.push_back(
          Json{{"code", code}, {"error", kTooFewBarsMessage}, {"bars", rows.size()}});
      continue;
    }
    WindowedStock stock;
    stock.code = code;
    stock.bars = strategy::prepare_bars(std::move(rows));
    stock.first = window_start(stock.bars, window);
    const auto held = read.position_quantities.find(code);
    strategy::PluginPosition position;
    position.quantity =
        held == read.position_quantities.end() ? 0.0 : static_cast<double>(held->second);
    stock.position = strategy::plugin_position_payload(position);
    kept.push_back(std::move(stock));
  }
  progress.check();
  if (kept.empty()) {
    progress.finish();
    return scan;
  }

  std::string signal_date;
  for (const WindowedStock& stock : kept) {
    signal_date = std::max(signal_date, stock.bars.date(stock.bars.size() - 1));
  }
  const strategy::PluginSignals signals = ask_worker(
      plugins, dsl_of(context), strategy::kPluginScanTimeoutSeconds, kept, signal_date, window);
  progress.finish();
  for (const WindowedStock& stock : kept) {
    const double shares = finite_number(member_or_null(stock.position, "quantity"), 0.0);
    scan.observations.push_back(strategy::plugin_signal_for_code(
        context.strategy(), stock.code, stock.bars, stock.first, signals, shares,
        &context.calendar(), context.dataset_version()));
  }
  return scan;
}

}  // namespace quorvane::quant::signals
