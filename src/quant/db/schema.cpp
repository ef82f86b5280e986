#include "quant/db/schema.h"

#include <set>
#include <string>

#include "quant/db/bar_change_log.h"
#include "quant/db/stock_summary_table.h"
#include "quant/db/transaction.h"

namespace quorvane::quant::db {
namespace {

// Creation statements in their fixed order; each runs on its own.
constexpr const char* kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS daily_bars ("
    "code TEXT NOT NULL, date TEXT NOT NULL, name TEXT NOT NULL, "
    "open REAL NOT NULL, high REAL NOT NULL, low REAL NOT NULL, close REAL NOT NULL, "
    "volume REAL NOT NULL, amount REAL NOT NULL, change_pct REAL NOT NULL, "
    "turnover REAL NOT NULL, source TEXT NOT NULL, adjustment TEXT NOT NULL, "
    "imported_at TEXT NOT NULL, PRIMARY KEY (code, date, adjustment))",
    kCreateDailyBarDateIndex,
    "CREATE TABLE IF NOT EXISTS datasets ("
    "id TEXT PRIMARY KEY, created_at TEXT NOT NULL, status TEXT NOT NULL, "
    "row_count INTEGER NOT NULL, stock_count INTEGER NOT NULL, start_date TEXT NOT NULL, "
    "end_date TEXT NOT NULL, quality_json TEXT NOT NULL)",
    // The newest version is looked up by every run: through the index, not every dataset's row.
    "CREATE INDEX IF NOT EXISTS idx_datasets_created_at ON datasets(created_at)",
    "CREATE TABLE IF NOT EXISTS strategies ("
    "id TEXT PRIMARY KEY, name TEXT NOT NULL, current_version INTEGER NOT NULL, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, active INTEGER NOT NULL DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS strategy_versions ("
    "id TEXT PRIMARY KEY, strategy_id TEXT NOT NULL, version INTEGER NOT NULL, "
    "name TEXT NOT NULL, dsl_json TEXT NOT NULL, created_at TEXT NOT NULL, "
    "active INTEGER NOT NULL DEFAULT 1, UNIQUE (strategy_id, version))",
    "CREATE TABLE IF NOT EXISTS backtest_runs ("
    "id TEXT PRIMARY KEY, strategy_version_id TEXT NOT NULL, dataset_version TEXT NOT NULL, "
    "code TEXT NOT NULL, start_date TEXT NOT NULL, end_date TEXT NOT NULL, "
    "initial_cash REAL NOT NULL, result_json TEXT NOT NULL, created_at TEXT NOT NULL)",
    // The stored runs are listed newest first a page at a time: through the index, without
    // reading past every run's document to its creation time.
    "CREATE INDEX IF NOT EXISTS idx_backtest_runs_newest ON backtest_runs(created_at DESC, id DESC)",
    "CREATE TABLE IF NOT EXISTS signals ("
    "id TEXT PRIMARY KEY, strategy_version_id TEXT NOT NULL, dataset_version TEXT NOT NULL, "
    "code TEXT NOT NULL, name TEXT NOT NULL, date TEXT NOT NULL, side TEXT NOT NULL, "
    "state TEXT NOT NULL, confidence REAL NOT NULL, evidence_json TEXT NOT NULL, "
    "invalidation_json TEXT NOT NULL, expires_at TEXT NOT NULL, created_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_signals_code_date ON signals(code, date)",
    // The newest signals are read in this order and only as many as asked: the index lets the
    // read stop there instead of sorting every signal ever stored.
    "CREATE INDEX IF NOT EXISTS idx_signals_newest "
    "ON signals(created_at DESC, date DESC, confidence DESC, code)",
    "CREATE TABLE IF NOT EXISTS paper_accounts ("
    "id TEXT PRIMARY KEY, name TEXT NOT NULL, initial_cash REAL NOT NULL, cash REAL NOT NULL, "
    "status TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS paper_orders ("
    "id TEXT PRIMARY KEY, account_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, "
    "side TEXT NOT NULL, quantity INTEGER NOT NULL, price REAL NOT NULL, amount REAL NOT NULL, "
    "fee REAL NOT NULL, trade_date TEXT NOT NULL, status TEXT NOT NULL, note TEXT NOT NULL, "
    "created_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS paper_positions ("
    "account_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, "
    "quantity INTEGER NOT NULL, avg_cost REAL NOT NULL, updated_at TEXT NOT NULL, "
    "PRIMARY KEY (account_id, code))",
    "CREATE TABLE IF NOT EXISTS manual_portfolios ("
    "id TEXT PRIMARY KEY, name TEXT NOT NULL, cash REAL, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS manual_holding_events ("
    "id TEXT PRIMARY KEY, portfolio_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, "
    "event_type TEXT NOT NULL, quantity INTEGER NOT NULL, price REAL NOT NULL, "
    "trade_date TEXT NOT NULL, note TEXT NOT NULL, created_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS manual_positions ("
    "portfolio_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, "
    "quantity INTEGER NOT NULL, avg_cost REAL NOT NULL, updated_at TEXT NOT NULL, "
    "PRIMARY KEY (portfolio_id, code))",
};

// Columns a manual_portfolios table of an older file may lack, with their added definition.
struct MigratedColumn {
  const char* name;
  const char* definition;
};
constexpr MigratedColumn kManualPortfolioColumns[] = {
    {"cash", "cash REAL"},
    {"updated_at", "updated_at TEXT"},
};

std::set<std::string> column_names(const Connection& connection, const char* table) {
  std::set<std::string> names;
  Statement info = connection.prepare(std::string("PRAGMA table_info(") + table + ")");
  while (info.step()) {
    names.insert(info.text("name"));
  }
  return names;
}

void add_missing_manual_portfolio_columns(const Connection& connection) {
  const std::set<std::string> present = column_names(connection, "manual_portfolios");
  for (const MigratedColumn& column : kManualPortfolioColumns) {
    if (!present.contains(column.name)) {
      connection.exec(std::string("ALTER TABLE manual_portfolios ADD COLUMN ") + column.definition);
    }
  }
}

}  // namespace

void init_schema(const Connection& connection) {
  for (const char* statement : kCreateStatements) {
    connection.exec(statement);
  }
  add_missing_manual_portfolio_columns(connection);
  Transaction unit(connection);
  connection.exec(
      "UPDATE manual_portfolios SET updated_at = created_at "
      "WHERE updated_at IS NULL OR updated_at = ''");
  // Written only when it differs: a start on a current file writes nothing (no commit to sync).
  connection
      .prepare(
          "INSERT INTO metadata(key, value) VALUES ('schema_version', ?1) ON CONFLICT(key) "
          "DO UPDATE SET value = excluded.value WHERE value IS NOT excluded.value")
      .bind_all(std::to_string(kSchemaVersion))
      .run();
  unit.commit();
  ensure_stock_summary(connection);
  for (const char* index : kStockSummaryIndexes) connection.exec(index);
  connection.exec(kCreateBarChanges);
}

}  // namespace quorvane::quant::db
