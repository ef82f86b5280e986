// Reading the portfolio operations' requests into their typed form (portfolio/portfolio_requests.h)
// by the tolerant rules, checked before any database work. Each reader throws Error with the
// user-facing message of the first field that breaks its rule.
#pragma once
#include <string>

#include "common/json.h"
#include "quant/portfolio/portfolio_requests.h"

namespace quorvane::quant {

inline constexpr const char* kPaperAccountIdRequired = "paper account id is required";
inline constexpr const char* kPortfolioIdRequired = "portfolio id is required";

portfolio::PaperAccountRequest read_paper_account_request(const Json& payload);
portfolio::PaperOrderRequest read_paper_order_request(const Json& payload);
portfolio::HoldingEventRequest read_holding_event_request(const Json& payload);

// The cash of update_manual_portfolio_cash: 2 decimals, 0 .. 1e11 yuan.
double read_manual_cash(const Json& cash);

// The trimmed text of an id argument ("" for null).
std::string trimmed_id(const Json& id);

// The trimmed id; Error(message) when it is empty.
std::string required_id(const Json& id, const char* message);

}  // namespace quorvane::quant
