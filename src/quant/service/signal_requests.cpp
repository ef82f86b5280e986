#include "quant/service/signal_requests.h"

#include <algorithm>
#include <set>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "quant/strategy/plugin_signals.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant {
namespace {

using signals::kDefaultHorizons;

long long whole_field(const Json& options, std::string_view key, double fallback) {
  return whole_number(finite_number(member_or_null(options, key), fallback));
}

// The cleaned horizons of a list; the defaults when it is not a list or leaves none.
std::vector<int> clean_horizons(const Json& value) {
  if (!value.is_array()) return kDefaultHorizons;
  std::set<int> distinct;
  for (const Json& entry : value) {
    const long long bars = whole_number(finite_number(entry, 0.0));
    distinct.insert(static_cast<int>(std::clamp(bars, 1LL, signals::kMaxHorizonBars)));
  }
  std::vector<int> horizons(distinct.begin(), distinct.end());
  if (horizons.size() > signals::kMaxHorizons) horizons.resize(signals::kMaxHorizons);
  return horizons.empty() ? kDefaultHorizons : horizons;
}

// historyWindow, else history_window, when either is given.
std::optional<long long> requested_history_window(const Json& options) {
  for (const char* key : {"historyWindow", "history_window"}) {
    if (options.is_object() && options.contains(key)) {
      return strategy::clean_history_window(options.at(key));
    }
  }
  return std::nullopt;
}

std::map<std::string, long long> clean_quantities(const Json& value) {
  std::map<std::string, long long> quantities;
  if (!value.is_object()) return quantities;
  for (const auto& [key, shares] : value.items()) {
    try {
      const std::string code = warehouse::normalize_code(Json(key));
      quantities[code] = std::max(0LL, whole_number(finite_number(shares, 0.0)));
    } catch (const Error&) {
      // Keys that are not stock codes are dropped.
    }
  }
  return quantities;
}

}  // namespace

signals::SignalOptions read_signal_options(const Json& options) {
  signals::SignalOptions read;
  read.start_date = text_or(member_or_null(options, "startDate"), "");
  read.end_date = text_or(member_or_null(options, "endDate"), "");
  read.position_quantity = whole_field(options, "positionQuantity", 0.0);
  read.entry_price = finite_number(member_or_null(options, "entryPrice"), 0.0);
  read.persist = !(options.is_object() && options.contains("persist") &&
                   !truthy(options["persist"]));
  read.history_window = requested_history_window(options);
  read.position_weight = finite_number(member_or_null(options, "positionWeight"), 0.0);
  return read;
}

signals::ScanOptions read_scan_options(const Json& options) {
  signals::ScanOptions read;
  read.limit = std::clamp(
      whole_field(options, "limit", static_cast<double>(signals::kDefaultScanLimit)), 1LL,
      signals::kMaxScanLimit);
  const Json& codes = member_or_null(options, "codes");
  if (codes.is_array() && !codes.empty()) read.codes = warehouse::read_requested_codes(codes);
  read.position_quantities = clean_quantities(member_or_null(options, "positionQuantities"));
  read.signal = read_signal_options(options);
  read.signal.persist = false;
  read.signal.position_quantity = 0;
  return read;
}

signals::PerformanceOptions read_performance_options(const Json& options) {
  signals::PerformanceOptions read;
  read.horizons = clean_horizons(member_or_null(options, "horizons"));
  read.limit = std::clamp(
      whole_field(options, "limit", static_cast<double>(signals::kDefaultOutcomeSignals)), 1LL,
      signals::kMaxOutcomeSignals);
  return read;
}

}  // namespace quorvane::quant
