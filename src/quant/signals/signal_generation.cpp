#include "quant/signals/signal_generation.h"

#include <algorithm>
#include <optional>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/time.h"
#include "quant/db/transaction.h"
#include "quant/signals/plugin_signal_scan.h"
#include "quant/signals/signal_document.h"
#include "quant/signals/signal_store.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/warehouse/bar_column_store.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::signals {
namespace {

// The newest `count` rows of the columns (all of them when there are fewer).
warehouse::BarColumns newest_bars(const warehouse::BarColumns& columns, std::size_t count) {
  if (columns.size() <= count) return columns;
  const auto days = columns.days();
  return columns.slice(days[days.size() - count], days.back());
}

}  // namespace

strategy::StrategyRecord current_strategy(const db::Connection& connection,
                                          std::string_view strategy_id) {
  db::Statement row = connection.prepare(
      "SELECT s.id AS id, s.name AS name, s.current_version AS current_version, "
      "v.id AS version_id, s.created_at AS created_at, s.updated_at AS updated_at, "
      "v.dsl_json AS dsl_json FROM strategies s JOIN strategy_versions v "
      "ON v.strategy_id = s.id AND v.version = s.current_version "
      "WHERE s.active = 1 AND s.id = ?");
  row.bind(1, strategy_id);
  if (!row.step()) throw Error(ErrorKind::kNotFound, "strategy not found");
  return strategy::strategy_record_of(row);
}

SignalContext::SignalContext(const db::Connection& connection,
                             const strategy::ScriptEngine* scripts, std::string_view strategy_id,
                             const RunControl& control)
    : connection_(connection),
      scripts_(scripts),
      control_(control),
      strategy_(current_strategy(connection, strategy_id)),
      dataset_version_(warehouse::latest_dataset_version(connection)),
      bar_reader_(connection) {}

bool SignalContext::is_plugin() const {
  return strategy::is_python_plugin_strategy(strategy_.dsl);
}

const strategy::StrategyPlan& SignalContext::plan() {
  if (plan_failure_) std::rethrow_exception(plan_failure_);
  if (!plan_) {
    try {
      plan_ = strategy::StrategyPlan::compile(strategy_.dsl, scripts_);
    } catch (const Error&) {
      plan_failure_ = std::current_exception();
      throw;
    }
  }
  return *plan_;
}

const std::vector<std::string>& SignalContext::calendar() {
  if (!calendar_) calendar_ = warehouse::trading_calendar(connection_);
  return *calendar_;
}

SignalContext::StockRead SignalContext::read_stock(const Json& code, const SignalOptions& options) {
  StockRead read;
  read.clean_code = warehouse::normalize_code(code);
  read.columns = stored_bars(read.clean_code).slice(options.start_date, options.end_date);
  if (read.columns.size() >= kMinimumSignalBars) {
    plan();
    calendar();
  }
  return read;
}

Json SignalContext::signal_of(StockRead read, const SignalOptions& options) const {
  const std::size_t count = read.columns.size();
  if (count < kMinimumSignalBars) return too_few_bars(count);
  Json quality = warehouse::daily_bar_quality(warehouse::daily_bars_of(read.columns), &*calendar_);
  // The verdict and its evidence read the last bars only: rule strategies get the tail their
  // longest window needs (their fields are formed from that window alone, so the values are the
  // same as over the whole history); scripts keep every bar.
  const strategy::StrategyPlan& compiled = *plan_;
  const std::optional<std::size_t> read_at_last = strategy::bars_read_at_last(compiled);
  if (read_at_last) {
    read.columns = newest_bars(read.columns, std::max(*read_at_last, kHighestHighBars));
  }
  const strategy::PreparedBars bars =
      strategy::prepare_bars(std::move(read.columns), strategy::plan_fields(compiled));
  const SignalBasis basis{strategy_, compiled, dataset_version_, now_iso()};
  return signal_document(basis, read.clean_code, bars, std::move(quality), options);
}

Json generate_signal(const db::Connection& connection, const strategy::ScriptEngine* scripts,
                     std::string_view strategy_id, const warehouse::RequestedCode& code,
                     const SignalOptions& read,
                     const strategy::PluginRunner* plugins) {
  Json signal;
  {
    db::Transaction snapshot(connection, db::Transaction::Mode::deferred);
    SignalContext context(connection, scripts, strategy_id);
    signal = context.is_plugin()
                 ? generate_plugin_signal(context, plugins, code, read)
                 : context.signal_for(code.value(), read);
    snapshot.commit();
  }
  if (read.persist && signal.value("ok", false) == true) {
    db::Transaction unit(connection);
    persist_signal(connection, signal);
    unit.commit();
  }
  return signal;
}

}  // namespace quorvane::quant::signals
