// Storing signals (one row per strategy version, code, date and side) and reading stored rows back
// with their states.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::signals {

// States a stored signal may carry; new signals are stored "confirmed".
inline constexpr std::array<std::string_view, 7> kAllowedStates = {
    "candidate", "confirmed", "published", "expired", "retracted", "suppressed", "invalidated"};
inline constexpr const char* kConfirmedState = "confirmed";
inline constexpr std::size_t kOverviewSignalRows = 20;
// The most newest signals one listing answers.
inline constexpr long long kMaxListedSignals = 500;

// Today's local date as YYYY-MM-DD: the reference of expiry on read-back.
std::string local_today();

// Normalises the document's id (kept, or a new "sig" id), strategyVersionId, code, date and
// side in place, then replaces every row of the same version, code, date and side with it.
// REQUIRES: a write transaction is open on connection. Throws Error for a bad code or date.
void persist_signal(const db::Connection& connection, Json& signal);

// The read-back form of a signals row (an object keyed by column name). With the joined
// strategy_id and strategy_name columns present, strategyId and strategyName ("" when null) end
// it. A state outside kAllowedStates reads "candidate"; a confirmed or published signal whose
// expires_at is before today (YYYY-MM-DD) reads "expired".
Json signal_row_to_dict(const Json& row, std::string_view today);

// The newest signal rows in read-back form, one per version, code, date and side, newest first;
// sides filter as latest_signal_rows does. An empty today means local_today().
Json latest_signals(const db::Connection& connection, long long limit,
                    std::string_view strategy_id = "", const Json& sides = nullptr,
                    std::string_view today = "");

// The 20 newest signals as the workbench overview lists them.
Json overview_signals(const db::Connection& connection, std::string_view today = "");

// The newest signals for the workbench's list: {"ok": true, "count", "signals"}; limit is read
// as a whole number (500 when unreadable) and clamped to 1 ... kMaxListedSignals; an empty
// strategy_id lists every strategy's.
Json signal_listing(const db::Connection& connection, const Json& limit,
                    std::string_view strategy_id = "");

}  // namespace quorvane::quant::signals
