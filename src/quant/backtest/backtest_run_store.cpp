#include "quant/backtest/backtest_run_store.h"

namespace quorvane::quant::backtest {
namespace {

constexpr const char* kRunColumns =
    "SELECT id, strategy_version_id, dataset_version, code, start_date, end_date, initial_cash, "
    "result_json, created_at FROM backtest_runs ";

BacktestRunRow row_of(const db::Statement& statement) {
  BacktestRunRow row;
  row.id = statement.text(0);
  row.strategy_version_id = statement.text(1);
  row.dataset_version = statement.text(2);
  row.code = statement.text(3);
  row.start_date = statement.text(4);
  row.end_date = statement.text(5);
  row.initial_cash = statement.real(6);
  row.result_json = statement.text(7);
  row.created_at = statement.text(8);
  return row;
}

}  // namespace

void insert_backtest_run(const db::Connection& connection, const BacktestRunRow& row) {
  connection
      .prepare(
          "INSERT INTO backtest_runs (id, strategy_version_id, dataset_version, code, start_date, "
          "end_date, initial_cash, result_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(row.id, row.strategy_version_id, row.dataset_version, row.code, row.start_date,
                row.end_date, row.initial_cash, row.result_json, row.created_at)
      .run();
}

std::int64_t count_backtest_runs(const db::Connection& connection) {
  db::Statement count = connection.prepare("SELECT COUNT(*) FROM backtest_runs");
  count.step();
  return count.integer(0);
}

std::vector<BacktestRunRow> newest_backtest_runs(const db::Connection& connection,
                                                 std::int64_t offset, std::int64_t limit) {
  db::Statement select = connection.prepare(
      std::string(kRunColumns) + "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
  select.bind_all(limit, offset);
  std::vector<BacktestRunRow> rows;
  while (select.step()) rows.push_back(row_of(select));
  return rows;
}

std::optional<BacktestRunRow> find_backtest_run(const db::Connection& connection,
                                                std::string_view id) {
  db::Statement select = connection.prepare(std::string(kRunColumns) + "WHERE id = ?");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return row_of(select);
}

bool delete_backtest_run(const db::Connection& connection, std::string_view id) {
  connection.prepare("DELETE FROM backtest_runs WHERE id = ?").bind(1, id).run();
  return connection.changes() > 0;
}

}  // namespace quorvane::quant::backtest
