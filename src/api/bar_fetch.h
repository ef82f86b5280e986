// Daily bars fetched from the K-line providers through the market-data proxy and imported as
// one piece of work: the host operation quant_fetch_stock_bars and quorvane-cli fetch-bars.
//
// Request (JSON, keys optional):
//   {"codes": ["600000", "sz000001", ...],  // the stocks; ignored when allStored is true
//    "allStored": false,                   // true: every stock stored under any adjustment
//    "mode": "full",                       // "full" history, or "missing": from the last stored
//                                          // date of each stock under the adjustment on
//    "adjustment": "qfq"}                  // "qfq", "hfq" or "none"
//
// The codes are fetched with kFetchesInFlight requests in flight and a short pause between the
// requests of one worker; each code tries the providers in order (kline_providers.h) and falls
// back to the next one when a provider fails. Bars are written as they arrive, each stock in a
// unit of its own, through the import's cleaning and replacing rules; one copy of the database
// is taken before the first write (when any of the codes has rows under the adjustment), and
// one dataset version is published at the end, also when the fetch is cancelled, holding what
// was written. Progress: stage "stocks", one unit per code settled.
//
// Answer:
//   {"ok": true, "cancelled": false, "mode": "full", "adjustment": "qfq",
//    "requestedCodes": 3, "importedCodes": 2, "importedRows": 4810, "fetchedRows": 4812,
//    "failedCodes": ["000003"],             // a retry is the same call with these codes
//    "cancelledCodes": [],                  // not reached because the fetch was cancelled
//    "backup": {"path", "createdAt", "reason"} or null,
//    "datasetVersion": "cn-daily-local-..." or null (nothing written),
//    "stocks": [{"code": "600000", "name": "浦发银行", "provider": "eastmoney",
//                "fetchedRows": 2406, "importedRows": 2405, "invalidRows": 1,
//                "startDate": "2015-01-05", "endDate": "2024-12-31", "error": null}, ...],
//    "errors": [{"code": "000003", "error": "eastmoney: unknown code; tencent: ..."}],
//    "overview": {...}}
// "stocks" lists every requested code in request order (a code not reached because of a
// cancellation has provider "" and error "cancelled"); "provider" names the one that answered,
// "" when none did. A code the provider answered without bars (up to date in "missing" mode, or
// suspended over the whole range) has fetchedRows 0 and no error.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/host_context.h"
#include "common/json.h"
#include "common/run_control.h"

namespace quorvane::api {

// Requests in flight at once, and the pause each worker keeps between two of its requests.
inline constexpr std::size_t kFetchesInFlight = 4;
inline constexpr long kFetchPauseMilliseconds = 50;
// A request of this many codes at most; more are refused.
inline constexpr std::size_t kMaxFetchCodes = 10'000;

struct BarFetchOptions {
  std::vector<std::string> codes;  // normalised six-digit codes, first seen order
  bool all_stored = false;         // fetch every stored stock instead of codes
  bool missing_only = false;       // "missing": from each stock's last stored date on
  std::string adjustment = "qfq";  // "qfq", "hfq" or "none"
  std::string source = "fetch";    // label of the stored rows: "fetch-" + provider
};

// One requested code's outcome.
struct CodeFetch {
  std::string code;
  std::string name;
  std::string provider;      // the provider that answered, "" when none did
  long long fetched_rows = 0;
  long long imported_rows = 0;
  long long invalid_rows = 0;
  std::string start_date;    // of the rows imported, "" when none
  std::string end_date;
  std::optional<std::string> error;
  bool settled = false;  // fetched, then written or failed; false: not reached (cancelled)
};

struct BarFetchResult {
  BarFetchOptions options;
  std::vector<CodeFetch> codes;  // in request order
  Json errors = Json::array();   // {code, error}: malformed codes and failed fetches
  Json backup;                   // BackupInfo or null
  Json dataset_version;          // id or null
  bool cancelled = false;
};

// Reads a request (above); a malformed code is kept out and listed in errors.
BarFetchOptions read_bar_fetch_options(const Json& request, Json& errors);

// Fetches and imports. Throws Error only before anything was written (no codes, the database
// cannot be opened); per-code failures are in the result.
BarFetchResult fetch_stock_bars(const BarFetchOptions& options, Json errors,
                                const HostContext& host,
                                const RunControl& control = no_run_control());

// The answer above, without "overview" (the operation appends it).
Json bar_fetch_document(const BarFetchResult& result);
// One line per failed code, then a total line: for the command line.
std::string bar_fetch_summary_text(const BarFetchResult& result);

}  // namespace quorvane::api
