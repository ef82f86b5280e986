// QuantLocalService: the local quant workbench over one SQLite database under a root folder.
// A facade: it owns the root, the database path and the seams handed to it at start-up (the
// script engine, the plugin runner), reads each request into typed options, opens one connection
// per operation and forwards to the module that implements it. A reading operation reads from
// one snapshot; a changing one runs its unit of work, then reads the fresh overview.
// Thread-safe: operations may run concurrently from several threads.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/run_control.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/script_engine.h"

namespace quorvane::quant {

namespace warehouse {
struct StockBars;
class BarStreamImport;
}

class QuantLocalService {
 public:
  // Creates the root folder and the database (tables, indexes, migrations, default strategies).
  // Without a script engine, inline-script strategies are not supported; without a plugin runner,
  // plugin strategies are neither stored nor run (nor seeded). thread_count is the threads of a
  // research run (0: the CPUs of the process's affinity).
  explicit QuantLocalService(std::filesystem::path root,
                             std::shared_ptr<const strategy::ScriptEngine> scripts = nullptr,
                             std::shared_ptr<const strategy::PluginRunner> plugins = nullptr,
                             std::size_t thread_count = 0);

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& db_path() const { return db_path_; }

  // Warehouse
  Json overview() const;
  Json data_health_summary() const;
  // Every stored stock's summary row (the overview lists the 500 most recent).
  Json list_all_stocks() const;
  Json import_daily_bars(const std::string& code, const std::string& name, const Json& bars,
                         const std::string& source, const std::string& adjustment) const;
  // The batch imports report the stage "stocks" (written) to `control` and write nothing when
  // it is cancelled before they commit.
  Json import_many_daily_bars(const Json& batch, const std::string& source,
                              const std::string& adjustment,
                              const RunControl& control = no_run_control()) const;
  // The batch as the JSON text of its item list, read while the stocks are written.
  Json import_many_daily_bars_text(std::string_view batch_text, const std::string& source,
                                   const std::string& adjustment,
                                   const RunControl& control = no_run_control()) const;
  // The batch as stocks read already (from daily-bar files), on the same path after reading.
  Json import_many_stock_bars(const std::vector<warehouse::StockBars>& stocks,
                              const std::string& source, const std::string& adjustment,
                              const RunControl& control = no_run_control()) const;
  Json delete_stock_bars(const std::string& code, const std::string& adjustment) const;
  // The database's size, the column store's state, the newest backup and the free disk space
  // (storage_health.h).
  Json storage_health() const;
  // Every stored stock's code, ascending.
  std::vector<std::string> stored_stock_codes() const;
  // An import of bars arriving stock by stock over a long run, on a connection of its own:
  // codes are the stocks it may write, source the label of its dataset version.
  std::unique_ptr<warehouse::BarStreamImport> begin_stream_import(
      std::vector<std::string> codes, const std::string& source,
      const std::string& adjustment) const;
  Json stock_bar_detail(const std::string& code, const Json& limit,
                        const std::string& adjustment) const;

  // Strategies
  Json list_strategies() const;                      // array of strategy records
  Json save_strategy(const Json& document) const;    // the saved strategy record
  // {ok, strategyId, strategies, overview}
  Json delete_strategy(const std::string& strategy_id) const;

  // Backtests and research. Each reports its progress to `control` and stops with the
  // "cancelled" Error, storing nothing, when it is cancelled.
  Json run_stock_backtest(const std::string& strategy_id, const std::string& code,
                          const Json& options,
                          const RunControl& control = no_run_control()) const;
  Json run_market_backtest(const std::string& strategy_id, const Json& options,
                           const RunControl& control = no_run_control()) const;
  Json optimize_strategy_parameters(const std::string& strategy_id, const Json& options,
                                    const RunControl& control = no_run_control()) const;
  Json validate_strategy(const std::string& strategy_id, const Json& options,
                         const RunControl& control = no_run_control()) const;

  // Stored backtest runs (stored_runs.h): a page of summaries, newest first; one run's document
  // as the run answered it; {ok, runId} once deleted.
  Json list_backtest_runs(const Json& offset, const Json& limit) const;
  Json backtest_run(const std::string& run_id) const;
  Json delete_backtest_run(const std::string& run_id) const;

  // Signals
  Json generate_signal(const std::string& strategy_id, const std::string& code,
                       const Json& options) const;
  Json scan_signals(const std::string& strategy_id, const Json& options,
                    const RunControl& control = no_run_control()) const;
  Json signal_performance_summary(const std::string& strategy_id, const Json& options) const;
  // The newest stored signals, at most 500 (the overview lists 20).
  Json list_signals(const Json& limit, const std::string& strategy_id) const;

  // Paper trading: {ok, account}, {ok, orderId, account}.
  Json create_paper_account(const Json& document) const;
  Json place_paper_order(const Json& document) const;
  // {ok, accountId, overview} and {ok, accountId, code, account, overview}.
  Json delete_paper_account(const std::string& account_id) const;
  Json delete_paper_position(const std::string& account_id, const std::string& code) const;

  // Manual holdings: {ok, eventId, portfolios}; the changing ones end with the overview.
  Json record_manual_holding_event(const Json& document) const;
  Json update_manual_portfolio_cash(const Json& portfolio_id, const Json& cash) const;
  Json delete_manual_position(const std::string& portfolio_id, const std::string& code) const;
  Json delete_manual_portfolio(const std::string& portfolio_id) const;

 private:
  // The operation's one connection.
  db::Connection connect() const { return db::Connection::open(db_path_); }
  db::QuantPaths paths() const { return db::QuantPaths::under(root_); }
  // The overview on an open connection, in its own read snapshot.
  Json overview_on(const db::Connection& connection) const;
  // answer with the fresh overview appended under "overview".
  Json with_overview(Json answer, const db::Connection& connection) const;

  std::filesystem::path root_;
  std::filesystem::path db_path_;
  std::shared_ptr<const strategy::ScriptEngine> scripts_;
  std::shared_ptr<const strategy::PluginRunner> plugins_;
  std::size_t thread_count_;  // at least 1
};

}  // namespace quorvane::quant
