// Warehouse operations: forwards to quant/warehouse on one connection per operation. Changing
// operations end their answer with a fresh overview, read after their unit of work has committed.
#include "quant/db/transaction.h"
#include "quant/portfolio/manual_portfolio_view.h"
#include "quant/portfolio/paper_account_view.h"
#include "quant/signals/signal_store.h"
#include "quant/service/quant_local_service.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/bar_stream_import.h"
#include "quant/warehouse/overview.h"
#include "quant/warehouse/stock_bar_detail.h"
#include "quant/warehouse/stock_list.h"
#include "quant/warehouse/storage_health.h"

namespace quorvane::quant {

Json QuantLocalService::overview_on(const db::Connection& connection) const {
  return db::read_snapshot(connection, [&] {
    warehouse::OverviewSections sections;
    sections.strategies = strategy::list_strategies(connection);
    sections.signals = signals::overview_signals(connection);
    sections.paper_accounts = portfolio::paper_accounts(connection);
    sections.manual_portfolios = portfolio::manual_portfolios(connection);
    return warehouse::overview(connection, paths(), std::move(sections));
  });
}

Json QuantLocalService::with_overview(Json answer, const db::Connection& connection) const {
  answer["overview"] = overview_on(connection);
  return answer;
}

Json QuantLocalService::overview() const { return overview_on(connect()); }

Json QuantLocalService::data_health_summary() const {
  const db::Connection connection = connect();
  return db::read_snapshot(
      connection, [&] { return warehouse::data_health_summary(connection, paths()); });
}

Json QuantLocalService::list_all_stocks() const {
  const db::Connection connection = connect();
  return db::read_snapshot(connection, [&] { return warehouse::list_all_stocks(connection); });
}

Json QuantLocalService::import_daily_bars(const std::string& code, const std::string& name,
                                          const Json& bars, const std::string& source,
                                          const std::string& adjustment) const {
  const db::Connection connection = connect();
  Json answer =
      warehouse::import_daily_bars(connection, paths(), code, name, bars, source, adjustment);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::import_many_daily_bars(const Json& batch, const std::string& source,
                                               const std::string& adjustment,
                                               const RunControl& control) const {
  const db::Connection connection = connect();
  Json answer =
      warehouse::import_many_daily_bars(connection, paths(), batch, source, adjustment, control);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::import_many_daily_bars_text(std::string_view batch_text,
                                                    const std::string& source,
                                                    const std::string& adjustment,
                                                    const RunControl& control) const {
  const db::Connection connection = connect();
  Json answer = warehouse::import_many_daily_bars_text(connection, paths(), batch_text, source,
                                                       adjustment, control);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::import_many_stock_bars(const std::vector<warehouse::StockBars>& stocks,
                                               const std::string& source,
                                               const std::string& adjustment,
                                               const RunControl& control) const {
  const db::Connection connection = connect();
  Json answer =
      warehouse::import_many_stock_bars(connection, paths(), stocks, source, adjustment, control);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::delete_stock_bars(const std::string& code,
                                          const std::string& adjustment) const {
  const db::Connection connection = connect();
  Json answer = warehouse::delete_stock_bars(connection, paths(), code, adjustment);
  return with_overview(std::move(answer), connection);
}

Json QuantLocalService::stock_bar_detail(const std::string& code, const Json& limit,
                                         const std::string& adjustment) const {
  const db::Connection connection = connect();
  return db::read_snapshot(connection, [&] {
    return warehouse::stock_bar_detail(connection, code, limit, adjustment);
  });
}

Json QuantLocalService::storage_health() const {
  return warehouse::storage_health(connect(), paths());
}

std::vector<std::string> QuantLocalService::stored_stock_codes() const {
  const db::Connection connection = connect();
  return db::read_snapshot(connection, [&] { return warehouse::stored_stock_codes(connection); });
}

std::unique_ptr<warehouse::BarStreamImport> QuantLocalService::begin_stream_import(
    std::vector<std::string> codes, const std::string& source,
    const std::string& adjustment) const {
  db::Connection connection = connect();
  connection.set_page_cache_kib(warehouse::kImportPageCacheKib);
  return std::make_unique<warehouse::BarStreamImport>(std::move(connection), paths(),
                                                      std::move(codes), Json(source),
                                                      Json(adjustment));
}

}  // namespace quorvane::quant
