// Fuzz target: the store normalisers over any JSON document a page could send — the dashboard
// state (and so every record normaliser), the ETF and market snapshots with their history
// entries, the interface settings, export names, cache keys and the text cleaners. Refusals are
// Errors; every result must write out, and a normalised dashboard state object must come back
// unchanged when its file is read and normalised again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "common/json_reading.h"
#include "stores/dashboard_state.h"
#include "stores/etf_store.h"
#include "stores/export_store.h"
#include "stores/market_snapshot.h"
#include "stores/report_cache.h"
#include "stores/text_cleaners.h"
#include "stores/ui_settings.h"

namespace {

using namespace quorvane;
using namespace quorvane::stores;

// A fixed clock keeps every run of an input the same.
const SystemTime kNow = SystemTime{} + std::chrono::seconds(1'718'000'000);

template <typename Step>
void refusal_only(Step step) {
  try {
    step();
  } catch (const Error&) {
  }
}

// A non-object saves the bare empty state, which reads back with the settings' defaults filled in;
// any object must read back as saved.
void check_dashboard(const Json& document) {
  const Json state = normalize_dashboard_state(document);
  const std::string written = dump_json(state);
  if (document.is_object() && dump_json(normalize_dashboard_state(parse_json(written))) != written) {
    __builtin_trap();
  }
  (void)dashboard_state_counts(state);
}

void check_snapshots(const Json& document) {
  (void)dump_json(normalize_etf_snapshot(document, kNow));
  const Json snapshot = normalize_market_snapshot(document, kNow);
  (void)dump_json(snapshot);
  (void)dump_json(compact_market_snapshot_history(snapshot, kNow));
  (void)dump_json(normalize_market_alerts(member_or_null(document, "alerts"), 50));
  (void)should_skip_stale_market_snapshot(document, snapshot, std::nullopt, kNow);
  (void)should_skip_stale_market_snapshot(document, snapshot, snapshot_date_key(document, kNow),
                                          kNow);
}

void check_small_values(const Json& document) {
  (void)dump_json(normalize_ui_settings(document));
  (void)dump_json(Json(sanitize_export_filename(document, kNow)));
  for (const auto kind : {ReportCacheKind::financial_report, ReportCacheKind::earnings_radar,
                          ReportCacheKind::event_calendar}) {
    refusal_only([&] { (void)report_cache_key(kind, document, kNow); });
  }
  (void)dump_json(Json(clean_dashboard_text(document, 40, "fallback")));
  (void)dump_json(Json(clean_dashboard_identifier(document)));
  (void)dump_json(Json(clean_dashboard_industry(document)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json document;
  try {
    document = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Error&) {
    return 0;
  }
  check_dashboard(document);
  check_snapshots(document);
  check_small_values(document);
  return 0;
}
