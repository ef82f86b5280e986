#include "quant/signals/signal_scan.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/parallel.h"
#include "common/stage_progress.h"
#include "quant/backtest/market_backtest.h"
#include "quant/db/transaction.h"
#include "quant/signals/plugin_signal_scan.h"
#include "quant/signals/signal_generation.h"
#include "quant/signals/signal_options.h"
#include "quant/signals/signal_store.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/stock_list.h"

namespace quorvane::quant::signals {
namespace {

constexpr std::array<std::string_view, 3> kCountedSides = {"buy", "sell", "hold"};

// The signals and failures of the scanned stocks, in scan order.
struct ScanTally {
  std::vector<Json> observations;
  Json errors = Json::array();
  Json summary = Json{{"buy", 0}, {"sell", 0}, {"hold", 0}};
};

// A side as the scan counts it: anything but buy, sell or hold is a hold.
std::string counted_side(const Json& signal) {
  const Json& side = member_or_null(signal, "side");
  const std::string text = side.is_string() ? side.get<std::string>() : "";
  return std::find(kCountedSides.begin(), kCountedSides.end(), text) != kCountedSides.end()
             ? text
             : "hold";
}

bool is_actionable(const Json& signal) { return counted_side(signal) != "hold"; }

double confidence_of(const Json& signal) {
  return finite_number(member_or_null(signal, "confidence"), 0.0);
}

// The requested codes (bad entries become error items), or every stored stock in list order.
std::vector<std::string> scan_universe(const db::Connection& connection,
                                       const ScanOptions& options, Json& errors) {
  if (options.codes) {
    for (const auto& rejected : options.codes->rejected) {
      errors.push_back(warehouse::rejected_code_item(rejected));
    }
    return options.codes->codes;
  }
  return backtest::market_universe(connection, warehouse::RequestedCodes{},
                                   static_cast<std::size_t>(warehouse::kMaxListedStocks));
}

void observe(ScanTally& tally, Json signal) {
  Json& side_count = tally.summary[counted_side(signal)];
  side_count = side_count.get<long long>() + 1;
  tally.observations.push_back(std::move(signal));
}

SignalOptions stock_options(const std::string& code, const ScanOptions& options) {
  SignalOptions stock = options.signal;
  const auto held = options.position_quantities.find(code);
  stock.position_quantity = held == options.position_quantities.end() ? 0 : held->second;
  return stock;
}

// What scanning one stock came to: its signal, or the message of the failure that stopped it.
struct StockOutcome {
  std::optional<SignalContext::StockRead> read;
  Json signal;
  std::optional<std::string> failure;
  std::exception_ptr out_of_memory;
};

void record(ScanTally& tally, const std::string& code, StockOutcome& outcome) {
  if (outcome.out_of_memory) std::rethrow_exception(outcome.out_of_memory);
  if (outcome.failure) {
    tally.errors.push_back(Json{{"code", code}, {"error", *outcome.failure}});
    return;
  }
  Json& signal = outcome.signal;
  if (signal.value("ok", false) != true) {
    const Json& message = member_or_null(signal, "error");
    tally.errors.push_back(
        Json{{"code", code},
             {"error", truthy(message) ? text_form(message) : std::string(kSignalUnavailable)},
             {"bars", member_or_null(signal, "bars")}});
    return;
  }
  observe(tally, std::move(signal));
}

// Runs step on the outcome: a failure becomes its message, running out of memory is kept to be
// thrown when the outcome is recorded.
template <typename Step>
void attempt(StockOutcome& outcome, Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    outcome.out_of_memory = std::current_exception();
  } catch (const std::exception& failure) {
    outcome.failure = failure.what();
  }
}

// Stocks read before their signals are formed side by side; a batch bounds the bars held.
constexpr std::size_t kStocksPerBatch = 256;

// Scans codes[first, last): reads them in order on this thread (the connection is not shared),
// forms their signals on up to thread_count threads, then records them in scan order.
void scan_batch(SignalContext& context, const std::vector<std::string>& codes, std::size_t first,
                std::size_t last, const ScanOptions& options, std::size_t thread_count,
                StageProgress& progress, ScanTally& tally) {
  std::vector<StockOutcome> outcomes(last - first);
  for (std::size_t i = first; i < last; ++i) {
    progress.check();
    StockOutcome& outcome = outcomes[i - first];
    attempt(outcome, [&] {
      outcome.read = context.read_stock(codes[i], stock_options(codes[i], options));
    });
  }
  parallel_for_each_index(outcomes.size(), thread_count, [&](std::size_t k) {
    StockOutcome& outcome = outcomes[k];
    if (outcome.read && !progress.cancelled()) {
      const SignalOptions stock = stock_options(codes[first + k], options);
      attempt(outcome,
              [&] { outcome.signal = context.signal_of(std::move(*outcome.read), stock); });
      outcome.read.reset();
    }
    progress.advance();
  });
  progress.check();
  for (std::size_t i = first; i < last; ++i) record(tally, codes[i], outcomes[i - first]);
}

// Inline scripts share one interpreter, so their signals are formed on one thread.
std::size_t signal_threads(const SignalContext& context, std::size_t thread_count) {
  if (strategy::is_python_strategy(context.strategy().dsl)) return 1;
  return std::max<std::size_t>(1, thread_count);
}

// The rule branch over the first `count` codes.
void scan_rule_stocks(SignalContext& context, const std::vector<std::string>& codes,
                      std::size_t count, const ScanOptions& options, std::size_t thread_count,
                      ScanTally& tally) {
  StageProgress progress(context.control(), "stocks", count);
  for (std::size_t first = 0; first < count; first += kStocksPerBatch) {
    scan_batch(context, codes, first, std::min(count, first + kStocksPerBatch), options,
               thread_count, progress, tally);
  }
}

// Stores every actionable observation in one unit of work; answers them in scan order.
std::vector<Json> store_actionable(const db::Connection& connection,
                                   std::vector<Json>& observations) {
  std::vector<Json> stored;
  if (std::none_of(observations.begin(), observations.end(), is_actionable)) return stored;
  db::Transaction unit(connection);
  for (Json& signal : observations) {
    if (!is_actionable(signal)) continue;
    persist_signal(connection, signal);
    stored.push_back(signal);
  }
  unit.commit();
  return stored;
}

// Actionable first, then confidence highest first, then code ascending.
void rank_observations(std::vector<Json>& observations) {
  std::stable_sort(observations.begin(), observations.end(), [](const Json& a, const Json& b) {
    if (is_actionable(a) != is_actionable(b)) return is_actionable(a);
    if (confidence_of(a) != confidence_of(b)) return confidence_of(a) > confidence_of(b);
    return text_form(member_or_null(a, "code")) < text_form(member_or_null(b, "code"));
  });
}

Json scan_result(ScanTally& tally, std::vector<Json> signals, long long limit,
                 std::size_t scanned) {
  std::stable_sort(signals.begin(), signals.end(), [](const Json& a, const Json& b) {
    return confidence_of(a) > confidence_of(b);
  });
  rank_observations(tally.observations);
  if (tally.observations.size() > static_cast<std::size_t>(limit)) {
    tally.observations.resize(static_cast<std::size_t>(limit));
  }
  const long long actionable = static_cast<long long>(signals.size());
  const long long observed = static_cast<long long>(tally.observations.size());
  tally.summary["error"] = tally.errors.size();
  tally.summary["actionable"] = actionable;
  Json errors = Json::array();
  for (std::size_t i = 0; i < std::min(tally.errors.size(), kMaxScanErrorItems); ++i) {
    errors.push_back(std::move(tally.errors[i]));
  }
  Json result = Json::object();
  result["ok"] = true;
  result["signals"] = Json(std::move(signals));
  result["observations"] = Json(std::move(tally.observations));
  result["summary"] = std::move(tally.summary);
  result["actionableCount"] = actionable;
  result["holdCount"] = std::max(0LL, observed - actionable);
  result["errors"] = std::move(errors);
  result["scanned"] = scanned;
  return result;
}

// The plugin branch: one worker call for every kept stock.
std::size_t scan_plugin(SignalContext& context, const strategy::PluginRunner* plugins,
                        const std::vector<std::string>& codes, const ScanOptions& read,
                        ScanTally& tally) {
  PluginScan scan = scan_plugin_stocks(context, plugins, codes, read);
  for (Json& item : scan.errors) tally.errors.push_back(std::move(item));
  for (Json& signal : scan.observations) observe(tally, std::move(signal));
  return scan.scanned;
}

}  // namespace

Json scan_signals(const db::Connection& connection, const strategy::ScriptEngine* scripts,
                  std::string_view strategy_id, const ScanOptions& read,
                  const strategy::PluginRunner* plugins, const RunControl& control,
                  std::size_t thread_count) {
  ScanTally tally;
  std::size_t scanned = 0;
  {
    db::Transaction snapshot(connection, db::Transaction::Mode::deferred);
    SignalContext context(connection, scripts, strategy_id, control);
    const std::vector<std::string> codes = scan_universe(connection, read, tally.errors);
    if (context.is_plugin()) {
      scanned = scan_plugin(context, plugins, codes, read, tally);
    } else {
      scanned = std::min(codes.size(), static_cast<std::size_t>(read.limit));
      scan_rule_stocks(context, codes, scanned, read, signal_threads(context, thread_count), tally);
    }
    snapshot.commit();
  }
  control.throw_if_cancelled();
  std::vector<Json> signals = store_actionable(connection, tally.observations);
  return scan_result(tally, std::move(signals), read.limit, scanned);
}

}  // namespace quorvane::quant::signals
