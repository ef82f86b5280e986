// Typed options of the signal operations, each read once where the request enters the quant
// service (service/signal_requests.h) with the tolerant rules: a number or numeric text is
// accepted, anything else takes the field's default.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quant/warehouse/codes.h"

namespace quorvane::quant::signals {

inline constexpr long long kDefaultScanLimit = 80;
inline constexpr long long kMaxScanLimit = 300;

inline constexpr long long kDefaultOutcomeSignals = 200;
inline constexpr long long kMaxOutcomeSignals = 500;
inline constexpr long long kMaxHorizonBars = 60;
inline constexpr std::size_t kMaxHorizons = 8;
inline const std::vector<int> kDefaultHorizons = {1, 3, 5, 10};

// One stock's signal (generate_signal).
struct SignalOptions {
  // startDate / endDate: inclusive bounds of the bars loaded, in any form the warehouse's date
  // rule accepts; "" (absent, null or empty) leaves that end open. Checked when bars load.
  std::string start_date;
  std::string end_date;
  // positionQuantity: shares held, fraction cut off; default 0 (flat). Only a holder gets a sell.
  long long position_quantity = 0;
  // entryPrice: entry price of the held position; default 0.0.
  double entry_price = 0.0;
  // persist: the signal is stored unless the key is present with a false value (false, null, 0,
  // "", empty list or object).
  bool persist = true;
  // historyWindow (else history_window): bars a plugin script sees, whole, 30..1200 (260 when
  // unreadable or not above 0); nullopt (absent) takes the strategy's parameters.
  std::optional<long long> history_window;
  // positionWeight: the held position's share of the account a plugin script sees; default 0.0.
  double position_weight = 0.0;
};

// A scan over many stocks (scan_signals).
struct ScanOptions {
  // limit: stocks scanned at most, fraction cut off; default 80, clamped to 1..300.
  long long limit = kDefaultScanLimit;
  // codes: the requested stocks when it is a non-empty list (its rejected entries become the
  // scan's error items); nullopt means every stored stock.
  std::optional<warehouse::RequestedCodes> codes;
  // positionQuantities: code -> shares held, keys normalised as codes (others dropped), values
  // whole numbers of at least 0. A stock not listed is flat.
  std::map<std::string, long long> position_quantities;
  // The per-stock options; persist and positionQuantity are set by the scan itself.
  SignalOptions signal;
};

// Signal performance over later bars (signal_performance_summary).
struct PerformanceOptions {
  // horizons: trading days after the signal; each entry a whole number (0 when unreadable)
  // clamped to 1..60, distinct, ascending, at most 8; default and fallback {1, 3, 5, 10}.
  std::vector<int> horizons = kDefaultHorizons;
  // limit: newest buy and sell signals examined; default 200, clamped to 1..500.
  long long limit = kDefaultOutcomeSignals;
};

}  // namespace quorvane::quant::signals
