#include "quant/db/transaction.h"

#include "common/error.h"

namespace quorvane::quant::db {

Transaction::Transaction(const Connection& connection, Mode mode) : connection_(connection) {
  connection_.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (open_) {
    try {
      connection_.exec("ROLLBACK");
    } catch (const Error&) {
      // SQLite may already have rolled back on its own after an I/O or full-disk error.
    }
  }
}

void Transaction::commit() {
  connection_.exec("COMMIT");
  open_ = false;
}

}  // namespace quorvane::quant::db
