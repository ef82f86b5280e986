#include "quant/db/transaction.h"

#include <sqlite3.h>

#include "common/error.h"
#include "quant/db/damage.h"

namespace quorvane::quant::db {

namespace {

constexpr const char* kNestedSavepoint = "quorvane_nested_unit";

}  // namespace

// A unit begun while the connection already has a transaction open joins it as a savepoint:
// its reads see the outer snapshot and its writes commit with the outer unit.
Transaction::Transaction(const Connection& connection, Mode mode)
    : connection_(connection), nested_(sqlite3_get_autocommit(connection.handle()) == 0) {
  if (nested_) {
    connection_.exec(std::string("SAVEPOINT ") + kNestedSavepoint);
  } else {
    if (mode == Mode::immediate) {
      refuse_writes_if_damaged(sqlite3_db_filename(connection.handle(), "main"));
    }
    connection_.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  }
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    if (nested_) {
      connection_.exec(std::string("ROLLBACK TO ") + kNestedSavepoint);
      connection_.exec(std::string("RELEASE ") + kNestedSavepoint);
    } else {
      connection_.exec("ROLLBACK");
    }
  } catch (const Error&) {
    // SQLite may already have rolled back on its own after an I/O or full-disk error.
  }
}

void Transaction::commit() {
  connection_.exec(nested_ ? std::string("RELEASE ") + kNestedSavepoint : std::string("COMMIT"));
  open_ = false;
}

}  // namespace quorvane::quant::db
