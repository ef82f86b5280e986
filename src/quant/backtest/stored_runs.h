// The stored backtest runs as the workbench reads them back: a page of summaries, newest first;
// one run's document as the run answered it; a deletion.
#pragma once
#include <string_view>

#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::backtest {

inline constexpr long long kDefaultListedRuns = 50;
inline constexpr long long kMaxListedRuns = 200;

// {"ok": true, "total", "offset", "limit", "count", "runs"}: each run's identity and headline
// figures (null where its stored document lacks them or does not parse). offset is read as a
// whole number (0 when unreadable, at least 0), limit likewise (kDefaultListedRuns when
// unreadable, clamped to 1 ... kMaxListedRuns).
Json stored_run_listing(const db::Connection& connection, const Json& offset, const Json& limit);

// The stored document with its runId, key for key as the run answered it. Throws the not-found
// Error for an unknown id and the corruption Error when the stored text does not parse.
Json stored_run_document(const db::Connection& connection, std::string_view run_id);

// {"ok": true, "runId"} once the run is gone. Throws the not-found Error for an unknown id.
Json delete_stored_run(const db::Connection& connection, std::string_view run_id);

}  // namespace quorvane::quant::backtest
