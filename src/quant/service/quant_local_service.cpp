#include "quant/service/quant_local_service.h"

#include "common/error.h"
#include "quant/db/schema.h"
#include "quant/strategy/strategy_seeds.h"

namespace quorvane::quant {

QuantLocalService::QuantLocalService(std::filesystem::path root,
                                     std::shared_ptr<const strategy::ScriptEngine> scripts,
                                     std::shared_ptr<const strategy::PluginRunner> plugins,
                                     std::size_t max_trial_threads)
    : root_(std::move(root)),
      db_path_(root_ / "quant.sqlite3"),
      scripts_(std::move(scripts)),
      plugins_(std::move(plugins)),
      max_trial_threads_(max_trial_threads) {
  std::filesystem::create_directories(root_);
  const db::Connection connection = connect();
  db::init_schema(connection);
  strategy::ensure_default_strategies(connection);
}

// Signal and portfolio operations arrive with their modules.

Json QuantLocalService::generate_signal(const std::string&, const std::string&,
                                        const Json&) const {
  throw_not_supported_yet("generate_signal");
}
Json QuantLocalService::scan_signals(const std::string&, const Json&) const {
  throw_not_supported_yet("scan_signals");
}
Json QuantLocalService::signal_performance_summary(const std::string&, const Json&) const {
  throw_not_supported_yet("signal_performance_summary");
}
Json QuantLocalService::create_paper_account(const Json&) const {
  throw_not_supported_yet("create_paper_account");
}
void QuantLocalService::delete_paper_account(const std::string&) const {
  throw_not_supported_yet("delete_paper_account");
}
void QuantLocalService::delete_paper_position(const std::string&, const std::string&) const {
  throw_not_supported_yet("delete_paper_position");
}
Json QuantLocalService::place_paper_order(const Json&) const {
  throw_not_supported_yet("place_paper_order");
}
Json QuantLocalService::record_manual_holding_event(const Json&) const {
  throw_not_supported_yet("record_manual_holding_event");
}
Json QuantLocalService::update_manual_portfolio_cash(const Json&, const Json&) const {
  throw_not_supported_yet("update_manual_portfolio_cash");
}
void QuantLocalService::delete_manual_position(const std::string&, const std::string&) const {
  throw_not_supported_yet("delete_manual_position");
}
void QuantLocalService::delete_manual_portfolio(const std::string&) const {
  throw_not_supported_yet("delete_manual_portfolio");
}

}  // namespace quorvane::quant
