// Write side of paper trading: accounts, orders filled at once at the entered price with the
// backtests' fees, 100-share buy lots and T+1 sale availability, and the deletion of accounts and
// of one code's ledger with the rebuild of cash and positions from the remaining orders.
// Placing an order and deleting a position each run as one BEGIN IMMEDIATE transaction taken
// before their first read, so concurrent orders on one account apply one after the other.
#pragma once
#include <cstdint>
#include <string>

#include "common/json.h"
#include "quant/backtest/backtest_options.h"
#include "quant/db/connection.h"
#include "quant/portfolio/portfolio_requests.h"

namespace quorvane::quant::portfolio {

// Highest cash a paper account may reach, in yuan: the backtests' cap, which keeps cent amounts
// exact in a double.
inline constexpr double kMaxPaperCashYuan = backtest::kMaxInitialCash;

// {ok, account}.
Json create_paper_account(const db::Connection& connection, const PaperAccountRequest& request);

// {ok, orderId, account}: the account view after the order has committed.
Json place_paper_order(const db::Connection& connection, const PaperOrderRequest& request);

// {ok, accountId}; the service adds the overview once this has committed. account_id is
// trimmed and not empty.
Json delete_paper_account(const db::Connection& connection, const std::string& account_id);

// {ok, accountId, code, account}; the service adds the overview once this has committed.
// code is normalised; account_id is trimmed and not empty.
Json delete_paper_position(const db::Connection& connection, const std::string& account_id,
                           const std::string& code);

// Shares held minus the shares bought in that code on trade_date, at least 0.
std::int64_t paper_available_quantity(const db::Connection& connection,
                                      const std::string& account_id, const std::string& code,
                                      const std::string& trade_date, std::int64_t held);

// Replaces the account's cash and positions with those replayed from its filled orders (by trade
// date, creation time, id) starting from the initial cash. Use inside a write transaction.
// Throws Error(kNotFound, "paper account not found").
void rebuild_paper_account_from_orders(const db::Connection& connection,
                                       const std::string& account_id);

}  // namespace quorvane::quant::portfolio
