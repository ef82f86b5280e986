// Stored backtest runs: read from one snapshot, deleted in one statement.
#include "quant/backtest/stored_runs.h"
#include "quant/db/transaction.h"
#include "quant/service/quant_local_service.h"

namespace quorvane::quant {

Json QuantLocalService::list_backtest_runs(const Json& offset, const Json& limit) const {
  const db::Connection connection = connect();
  return db::read_snapshot(
      connection, [&] { return backtest::stored_run_listing(connection, offset, limit); });
}

Json QuantLocalService::backtest_run(const std::string& run_id) const {
  return backtest::stored_run_document(connect(), run_id);
}

Json QuantLocalService::delete_backtest_run(const std::string& run_id) const {
  return backtest::delete_stored_run(connect(), run_id);
}

}  // namespace quorvane::quant
