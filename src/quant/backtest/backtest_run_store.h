// The stored record of a backtest run (table backtest_runs). Written once, never read back here.
#pragma once
#include <string>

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

}  // namespace quorvane::quant::backtest
