// Warehouse operations: forwards to quant/warehouse. Changing operations end their answer with a
// fresh overview, computed after their own unit of work has committed.
#include "quant/db/paths.h"
#include "quant/quant_local_service.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/overview.h"
#include "quant/warehouse/stock_bar_detail.h"
#include "quant/warehouse/stock_list.h"

namespace quorvane::quant {
namespace {

Json with_overview(Json answer, const QuantLocalService& service) {
  answer["overview"] = service.overview();
  return answer;
}

}  // namespace

Json QuantLocalService::overview() const {
  warehouse::OverviewSections sections;
  sections.strategies = list_strategies();
  // Signals, paper accounts and manual portfolios join the overview with their modules.
  return warehouse::overview(db::QuantPaths::under(root_), std::move(sections));
}

Json QuantLocalService::data_health_summary() const {
  return warehouse::data_health_summary(db::QuantPaths::under(root_));
}

Json QuantLocalService::import_daily_bars(const std::string& code, const std::string& name,
                                          const Json& bars, const std::string& source,
                                          const std::string& adjustment) const {
  return with_overview(warehouse::import_daily_bars(db::QuantPaths::under(root_), code, name,
                                                    bars, source, adjustment),
                       *this);
}

Json QuantLocalService::import_many_daily_bars(const Json& batch, const std::string& source,
                                               const std::string& adjustment) const {
  return with_overview(
      warehouse::import_many_daily_bars(db::QuantPaths::under(root_), batch, source, adjustment),
      *this);
}

Json QuantLocalService::import_many_daily_bars_text(std::string_view batch_text,
                                                    const std::string& source,
                                                    const std::string& adjustment) const {
  return with_overview(warehouse::import_many_daily_bars_text(db::QuantPaths::under(root_),
                                                              batch_text, source, adjustment),
                       *this);
}

Json QuantLocalService::delete_stock_bars(const std::string& code,
                                          const std::string& adjustment) const {
  return with_overview(
      warehouse::delete_stock_bars(db::QuantPaths::under(root_), code, adjustment), *this);
}

Json QuantLocalService::stock_bar_detail(const std::string& code, const Json& limit,
                                         const std::string& adjustment) const {
  return warehouse::stock_bar_detail(db::QuantPaths::under(root_), code, limit, adjustment);
}

}  // namespace quorvane::quant
