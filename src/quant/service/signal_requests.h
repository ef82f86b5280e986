// Reading the signal operations' requests into their typed options (signals/signal_options.h).
#pragma once
#include "common/json.h"
#include "quant/signals/signal_options.h"

namespace quorvane::quant {

// startDate, endDate, positionQuantity, entryPrice, persist, historyWindow|history_window and
// positionWeight of one stock's signal.
signals::SignalOptions read_signal_options(const Json& options);

// limit, codes and positionQuantities, and the per-stock options of read_signal_options (never
// stored, flat).
signals::ScanOptions read_scan_options(const Json& options);

// horizons and limit of the signal performance summary.
signals::PerformanceOptions read_performance_options(const Json& options);

}  // namespace quorvane::quant
