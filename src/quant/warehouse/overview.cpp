#include "quant/warehouse/overview.h"

#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/dataset.h"
#include "quant/warehouse/stock_list.h"
#include "quant/warehouse/warehouse_scan.h"

namespace quorvane::quant::warehouse {

Json overview(const db::Connection& connection, const db::QuantPaths& paths,
              OverviewSections sections) {
  Json dataset = latest_dataset_record(connection);
  const WarehouseScan scan = scan_warehouse(connection);
  const BarTotals& totals = scan.totals;
  Json stock_rows = warehouse::stock_rows(scan);
  Json health = health_document(paths, stock_rows, totals, scan.latest_import);
  return Json{{"ok", true},
              {"schemaVersion", db::kSchemaVersion},
              {"dataDir", paths.root.string()},
              {"database", paths.database.string()},
              {"bars", totals.rows},
              {"stocks", totals.stocks},
              {"startDate", totals.start_date},
              {"endDate", totals.end_date},
              {"dataset", std::move(dataset)},
              {"stockRows", std::move(stock_rows)},
              {"dataHealth", std::move(health)},
              {"strategies", std::move(sections.strategies)},
              {"signals", std::move(sections.signals)},
              {"paperAccounts", std::move(sections.paper_accounts)},
              {"manualPortfolios", std::move(sections.manual_portfolios)}};
}

}  // namespace quorvane::quant::warehouse
