// A unit of work: one transaction, committed by commit() and rolled back when left otherwise;
// and the read snapshot of a reading operation.
#pragma once
#include <type_traits>
#include <utility>

#include "quant/db/connection.h"

namespace quorvane::quant::db {

class Transaction {
 public:
  enum class Mode {
    deferred,   // takes the write lock on the first write; a reading unit sees one snapshot
    immediate,  // takes the write lock at once: use when the unit writes after reading
  };

  // Inside an open transaction of the same connection the unit joins it as a savepoint (mode is
  // then the outer unit's).
  explicit Transaction(const Connection& connection, Mode mode = Mode::immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // REQUIRES: not committed yet.
  void commit();

 private:
  const Connection& connection_;
  bool nested_ = false;
  bool open_ = true;
};

// Runs body() inside one read transaction on `connection`: every read it makes sees the database
// as of its first read, even while another connection commits.
template <typename Body>
auto read_snapshot(const Connection& connection, Body&& body) {
  Transaction snapshot(connection, Transaction::Mode::deferred);
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    std::forward<Body>(body)();
    snapshot.commit();
  } else {
    auto result = std::forward<Body>(body)();
    snapshot.commit();
    return result;
  }
}

}  // namespace quorvane::quant::db
