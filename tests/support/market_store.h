// Stores a synthetic market in a quant database as one import unit, for benchmarks.
#pragma once
#include <filesystem>
#include <vector>

#include "quant/db/bar_change_log.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/db/stock_summary_table.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_store.h"
#include "support/synthetic_market.h"

namespace quorvane::bench {

inline void store_market(const std::filesystem::path& db_path,
                         const std::vector<SyntheticStock>& market) {
  const auto connection = quant::db::Connection::open(db_path);
  quant::db::init_schema(connection);
  quant::db::Transaction unit(connection);
  std::size_t total_rows = 0;
  for (const auto& stock : market) total_rows += stock.bars.size();
  quant::warehouse::BarWriter writer(connection, total_rows, "bench", "qfq",
                                     "2024-06-01T10:00:00");
  for (const auto& stock : market) writer.insert(stock.code, stock.name, stock.bars);
  writer.finish();
  quant::db::StockSummaryRefresh summary(connection);
  quant::db::BarChangeLog changes(connection);
  for (const auto& stock : market) {
    summary.refresh(stock.code);
    changes.record(stock.code);
  }
  unit.commit();
}

}  // namespace quorvane::bench
