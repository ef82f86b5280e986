// Signal and portfolio operations: their modules arrive in later builds.
#include "quant/not_available.h"
#include "quant/quant_local_service.h"

namespace quorvane::quant {

Json QuantLocalService::generate_signal(const std::string&, const std::string&,
                                        const Json&) const {
  not_available("generate_signal");
}
Json QuantLocalService::scan_signals(const std::string&, const Json&) const {
  not_available("scan_signals");
}
Json QuantLocalService::signal_performance_summary(const std::string&, const Json&) const {
  not_available("signal_performance_summary");
}
Json QuantLocalService::create_paper_account(const Json&) const {
  not_available("create_paper_account");
}
void QuantLocalService::delete_paper_account(const std::string&) const {
  not_available("delete_paper_account");
}
void QuantLocalService::delete_paper_position(const std::string&, const std::string&) const {
  not_available("delete_paper_position");
}
Json QuantLocalService::place_paper_order(const Json&) const {
  not_available("place_paper_order");
}
Json QuantLocalService::record_manual_holding_event(const Json&) const {
  not_available("record_manual_holding_event");
}
Json QuantLocalService::update_manual_portfolio_cash(const Json&, const Json&) const {
  not_available("update_manual_portfolio_cash");
}
void QuantLocalService::delete_manual_position(const std::string&, const std::string&) const {
  not_available("delete_manual_position");
}
void QuantLocalService::delete_manual_portfolio(const std::string&) const {
  not_available("delete_manual_portfolio");
}

}  // namespace quorvane::quant
