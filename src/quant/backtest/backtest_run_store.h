// The stored record of a backtest run (table backtest_runs): written once by the run, read back
// and deleted by the workbench's list of stored runs (stored_runs.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quant/backtest/backtest_summary.h"
#include "quant/db/connection.h"

namespace quorvane::quant::backtest {

struct BacktestRunRow {
  std::string id;
  std::string strategy_version_id;
  std::string dataset_version;
  std::string code;  // six digits, or "MARKET"
  std::string start_date;
  std::string end_date;
  double initial_cash = 0.0;
  std::string result_json;
  std::string created_at;
};

// One committed statement.
void insert_backtest_run(const db::Connection& connection, const BacktestRunRow& row);

// The number of stored runs.
std::int64_t count_backtest_runs(const db::Connection& connection);

// At most limit runs, newest first (created_at, then id, both descending), skipping offset.
// REQUIRES: offset >= 0, limit >= 1.
std::vector<BacktestRunRow> newest_backtest_runs(const db::Connection& connection,
                                                 std::int64_t offset, std::int64_t limit);

// The run with this id, or nothing.
std::optional<BacktestRunRow> find_backtest_run(const db::Connection& connection,
                                                std::string_view id);

// Deletes the run with this id; false when there was none. One committed statement.
bool delete_backtest_run(const db::Connection& connection, std::string_view id);

// What tells a stock run's record from a market run's.
struct RunKind {
  const char* id_prefix;        // "bt" or "mbt"
  std::string code;             // the stock, or "MARKET"
  bool stored_with_id = false;  // whether the stored document already carries its runId
};
inline RunKind stock_run(std::string code) { return {"bt", std::move(code), false}; }
inline RunKind market_run() { return {"mbt", "MARKET", true}; }

// What a stored run refers to besides its result.
struct RunSource {
  std::string strategy_version_id;
  std::string dataset_version;
  double initial_cash = 0.0;
};

// Stores a run that succeeded under a new id of its kind, then sets runId in its document.
void store_backtest_run(const db::Connection& connection, BacktestResult& result,
                        const RunKind& kind, const RunSource& source);

}  // namespace quorvane::quant::backtest
