// Write side of manual holdings: events that move a position and its average cost (no fees, lots
// or T+1, and never the cash), the cash balance the user types in (after a backup copy of the
// database), and the deletion of one code's ledger or of a whole portfolio. Recording an event
// runs as one BEGIN IMMEDIATE transaction taken before its first read.
#pragma once
#include <filesystem>
#include <string>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/portfolio/portfolio_requests.h"

namespace quorvane::quant::portfolio {

// {ok, eventId, portfolios}. Without a portfolio id the oldest portfolio takes the event (a new
// one is made when none exists); an unknown id makes a portfolio under that id.
Json record_manual_holding_event(const db::Connection& connection,
                                 const HoldingEventRequest& request);

// {ok, portfolioId, cash, backup, portfolios}; the service adds the overview once this has
// committed. The copy of db_path is taken before the portfolio is looked up. Ids here are
// trimmed and not empty, codes normalised.
Json update_manual_portfolio_cash(const db::Connection& connection,
                                  const std::filesystem::path& db_path,
                                  const std::string& portfolio_id, double cash);

// {ok, portfolioId, code, portfolios}; the service adds the overview.
Json delete_manual_position(const db::Connection& connection, const std::string& portfolio_id,
                            const std::string& code);

// {ok, portfolioId}; the service adds the overview.
Json delete_manual_portfolio(const db::Connection& connection, const std::string& portfolio_id);

}  // namespace quorvane::quant::portfolio
