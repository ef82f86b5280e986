#include "quant/backtest/backtest_run_store.h"

namespace quorvane::quant::backtest {

void insert_backtest_run(const db::Connection& connection, const BacktestRunRow& row) {
  connection
      .prepare(
          "INSERT INTO backtest_runs (id, strategy_version_id, dataset_version, code, start_date, "
          "end_date, initial_cash, result_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(row.id, row.strategy_version_id, row.dataset_version, row.code, row.start_date,
                row.end_date, row.initial_cash, row.result_json, row.created_at)
      .run();
}

}  // namespace quorvane::quant::backtest
