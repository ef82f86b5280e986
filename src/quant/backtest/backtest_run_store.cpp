#include "quant/backtest/backtest_run_store.h"

#include "common/ids.h"
#include "common/time.h"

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

void store_backtest_run(const db::Connection& connection, BacktestResult& result,
                        const RunKind& kind, const RunSource& source) {
  BacktestRunRow row;
  row.id = new_id(kind.id_prefix);
  row.strategy_version_id = source.strategy_version_id;
  row.dataset_version = source.dataset_version;
  row.code = kind.code;
  row.start_date = result.figures.start_date;
  row.end_date = result.figures.end_date;
  row.initial_cash = source.initial_cash;
  if (kind.stored_with_id) result.document["runId"] = row.id;
  row.result_json = dump_json(result.document);
  row.created_at = now_iso();
  insert_backtest_run(connection, row);
  result.document["runId"] = row.id;
}

}  // namespace quorvane::quant::backtest
