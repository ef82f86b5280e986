// Read side of paper trading: the account view with its valued positions and latest orders, the
// list of active accounts and the detail of one account.
#pragma once
#include <string>

#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::portfolio {

inline constexpr int kMaxListedPaperAccounts = 20;
inline constexpr int kMaxShownOrders = 80;

// The account view: id, name, initialCash, cash, the valuation totals, status, createdAt,
// updatedAt, positions (by code) and orders (newest first). Reads through the caller's
// connection, inside whatever transaction it has open. Throws Error(kNotFound,
// "模拟账户不存在或已失效") for an unknown id; a deleted account is still shown.
Json paper_account_view(const db::Connection& connection, const std::string& account_id);

// Views of the accounts not deleted, newest first, at most 20; one read snapshot.
// REQUIRES (also of the detail): no transaction open on the connection.
Json paper_accounts(const db::Connection& connection);

// The view of one account by its id; one read snapshot.
Json paper_account_detail(const db::Connection& connection, const std::string& account_id);

}  // namespace quorvane::quant::portfolio
