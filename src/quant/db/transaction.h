// A unit of work: one transaction, committed by commit() and rolled back when left otherwise.
#pragma once
#include "quant/db/connection.h"

namespace quorvane::quant::db {

class Transaction {
 public:
  enum class Mode {
    deferred,   // takes the write lock on the first write
    immediate,  // takes the write lock at once: use when the unit writes after reading
  };

  explicit Transaction(const Connection& connection, Mode mode = Mode::immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // REQUIRES: not committed yet.
  void commit();

 private:
  const Connection& connection_;
  bool open_ = true;
};

}  // namespace quorvane::quant::db
