// The JSON store operations: decode the page's arguments, call the store, write the area's log
// line and answer; every failure is one warning line and the operation's failure form.
#include <chrono>
#include <string>

#include "api/operations.h"
#include "common/log.h"
#include "common/numbers.h"
#include "stores/dashboard_state.h"
#include "stores/dashboard_store.h"
#include "stores/etf_store.h"
#include "stores/export_store.h"
#include "stores/market_snapshot.h"
#include "stores/market_snapshot_store.h"
#include "stores/report_cache.h"
#include "stores/ui_settings.h"
#include "stores/value_rules.h"

namespace quorvane::api::operations {

namespace {

namespace fs = std::filesystem;
using stores::ReportCacheKind;
using K = Answer::Kind;
using F = FailureForm;

SystemTime now() { return std::chrono::system_clock::now(); }

// Builds the success answer; the fields are merged into the object beside "ok", not nested under a
// key of their own.
Json ok_with(Json fields) {
  Json answer = {{"ok", true}};
  answer.update(fields);
  return answer;
}

// A JSON-answering store operation whose failures answer the error envelope.
Operation json_operation(const char* name, std::vector<Parameter> parameters,
                         std::function<Answer(const Call&)> handler) {
  return {name, std::move(parameters), K::json_text, F::error_envelope, std::move(handler)};
}

// Answer for a cache that does not exist yet. It is returned as a normal result, so callers take
// this path without throwing and without a log line of their own.
Json not_found() { return Json{{"ok", false}, {"error", "not_found"}}; }

// ---- report caches ----

struct ReportCache {
  // Passed to the store with each call and also tested by saved_cache_line to choose the form of
  // the log line.
  ReportCacheKind kind;
  // Serves as the declared parameter name, the key for call.value and the placeholder in the
  // failure line, so the three cannot drift apart.
  const char* key_parameter;
  const char* document_parameter;
  const char* tag;
  // A member pointer instead of a path, because these constants exist before any data directory is
  // known; each call applies it to its own paths.
  fs::path app::AppPaths::*folder;
};
constexpr ReportCache kFinancialReports = {ReportCacheKind::financial_report, "code",
                                           "report_json", "[FINANCE]",
                                           &app::AppPaths::financial_report_dir};
constexpr ReportCache kEarningsRadar = {ReportCacheKind::earnings_radar, "period", "radar_json",
                                        "[EARNINGS]", &app::AppPaths::earnings_radar_dir};
constexpr ReportCache kEventCalendar = {ReportCacheKind::event_calendar, "cache_key",
                                        "calendar_json", "[EVENTS]",
                                        &app::AppPaths::event_calendar_dir};

// The handler keeps a reference to cache and runs long after this function has returned, so cache
// must outlive the operation. The namespace-scope constants above do; a temporary would not.
Operation load_report_cache(const char* name, const ReportCache& cache) {
  return json_operation(name, {cache.key_parameter}, [&cache](const Call& call) {
    // For kFinancialReports this gives "[FINANCE] load cache failed: {code} -> {e}". The braces
    // are plain text here and go to enveloped as part of the template.
    const std::string failure =
        std::string(cache.tag) + " load cache failed: {" + cache.key_parameter + "} -> {e}";
    return enveloped(call, failure, [&] {
      stores::ReportCacheLoad load = stores::load_report_cache(
          cache.kind, call.paths().*cache.folder, call.value(cache.key_parameter), now());
      if (!load.found) return not_found();
      log::info(std::string(cache.tag) + " load cache " + load.key + ": " + load.path.string());
      // The report is moved into the answer to avoid copying it, so load.data must not be read
      // after this point.
      return ok_with({{"path", load.path.string()}, {"data", std::move(load.data)}});
    });
  });
}

std::string rows_count(const Json& document) {
  return std::to_string(stores::array_size(member_or_null(document, "rows")));
}

// Event calendars log their row count, the other kinds the file path. A calendar with three rows
// ends in "rows=3"; a financial report ends in the path it was saved to.
std::string saved_cache_line(const ReportCache& cache, const stores::ReportCacheSave& save) {
  std::string head = std::string(cache.tag) + " saved cache " + save.key + ": ";
  if (cache.kind != ReportCacheKind::event_calendar) return head + save.path.string();
  return head + "rows=" + rows_count(save.document);
}

// Counterpart of load_report_cache with the same lifetime rule for cache. The page passes the key
// first and the document second, in the order of the parameter list.
Operation save_report_cache(const char* name, const ReportCache& cache) {
  return json_operation(
      name, {cache.key_parameter, cache.document_parameter}, [&cache](const Call& call) {
        const std::string failure =
            std::string(cache.tag) + " save cache failed: {" + cache.key_parameter + "} -> {e}";
        return enveloped(call, failure, [&] {
          stores::ReportCacheSave save = stores::save_report_cache(
              cache.kind, call.paths().*cache.folder, call.value(cache.key_parameter),
              call.value(cache.document_parameter), now());
          // Logged after the store call has returned, so a save that throws leaves no "saved"
          // line.
          log::info(saved_cache_line(cache, save));
          return ok_with({{"path", save.path.string()}});
        });
      });
}

// ---- market snapshots ----

std::string element_count(const Json& snapshot, const char* key) {
  return std::to_string(stores::array_size(member_or_null(snapshot, key)));
}

// Turns both outcomes of a snapshot save into an answer. A skipped save is still "ok": true, so
// the page has to look at "skipped" to learn that its snapshot was not written.
Json snapshot_saved(const stores::SnapshotSave& save) {
  const std::string path = save.path.string();
  if (save.skipped) {
    // Both dates go into the log so that a skipped save can be traced: the date key from the store
    // and the savedAt text of the snapshot.
    log::info("[SNAPSHOT] skipped stale overwrite " + path + ": tradeDate=" + save.date_key +
              ", savedAt=" + submitted_text(member_or_null(save.snapshot, "savedAt")));
    return ok_with({{"skipped", true}, {"reason", "stale_trade_date"}, {"path", path},
                    {"history", save.history}});
  }
  log::info("[SNAPSHOT] saved " + path + ": sectors=" + element_count(save.snapshot, "sectors") +
            ", concepts=" + element_count(save.snapshot, "concepts") +
            ", limitUps=" + element_count(save.snapshot, "limitUps") +
            ", history=" + std::to_string(save.history));
  return ok_with({{"path", path}, {"history", save.history}});
}

}  // namespace

// ---- interface settings and dashboard state ----

Operation get_ui_settings() {
  // Not wrapped in enveloped: an exception from the read leaves the handler and is turned into the
  // failure form by QuorvaneAPI::call.
  return json_operation("get_ui_settings", {}, [](const Call& call) {
    return Answer::json(
        ok_with({{"settings", stores::read_ui_settings(call.paths().ui_settings_file)}}));
  });
}

Operation save_ui_settings() {
  return json_operation("save_ui_settings", {"settings_json"}, [](const Call& call) {
    return enveloped(call, "[UI] settings write failed: {e}", [&] {
      // Answers the settings the store returns, not the text the page sent, so the page can take
      // over the result as it stands.
      return ok_with({{"settings", stores::save_ui_theme(call.paths().ui_settings_file,
                                                         call.value("settings_json"))}});
    });
  });
}

// Answers the bare state without an "ok" member. A failure also answers a usable state, the
// default one, so the page cannot tell it from a normal load; only the log shows the difference.
Operation load_dashboard_state() {
  return json_operation("load_dashboard_state", {}, [](const Call& call) {
    const fs::path& file = call.paths().dashboard_state_file;
    try {
      stores::DashboardLoad load = stores::load_dashboard_state(file);
      // An oversized file is no exception: it is warned about and load.state is answered all the
      // same. Any source other than these two is answered without a log line.
      if (load.source == stores::DashboardLoad::Source::file_too_large) {
        log::warning("Dashboard state file is too large: " + file.string());
      } else if (load.source == stores::DashboardLoad::Source::file) {
        log::info("[STATE] load dashboard state: " + stores::dashboard_state_counts(load.state));
      }
      return Answer::json(load.state);
    } catch (const std::exception& e) {
      log::warning(std::string("[STATE] load dashboard state failed: ") + e.what());
      return Answer::json(stores::default_dashboard_state());
    }
  });
}

Operation save_dashboard_state() {
  // Spelled out instead of using json_operation because the answer is a plain boolean. Both
  // outcomes are decided in the handler, and false carries no reason, so the cause is found only
  // in the log.
  return {"save_dashboard_state", {"state_json"}, K::boolean, F::boolean_false,
          [](const Call& call) {
            try {
              Json state = stores::save_dashboard_state(call.paths().dashboard_state_file,
                                                        call.value("state_json"));
              log::info("[STATE] save dashboard state: " + stores::dashboard_state_counts(state));
              return Answer::boolean(true);
            } catch (const std::exception& e) {
              log::warning(std::string("[STATE] save dashboard state failed: ") + e.what());
              return Answer::boolean(false);
            }
          }};
}

// ---- report caches ----

Operation load_financial_report_cache() {
  // Load and save of one report type must name the same constant; otherwise a report would be
  // written to one folder and looked for in another.
  return load_report_cache("load_financial_report_cache", kFinancialReports);
}
Operation save_financial_report_cache() {
  return save_report_cache("save_financial_report_cache", kFinancialReports);
}
Operation load_earnings_radar_cache() {
  return load_report_cache("load_earnings_radar_cache", kEarningsRadar);
}
Operation save_earnings_radar_cache() {
  return save_report_cache("save_earnings_radar_cache", kEarningsRadar);
}
Operation load_event_calendar_cache() {
  return load_report_cache("load_event_calendar_cache", kEventCalendar);
}
Operation save_event_calendar_cache() {
  return save_report_cache("save_event_calendar_cache", kEventCalendar);
}

// ---- ETF data and exports ----

Operation load_etf_cache() {
  // There is a single ETF cache file, so the operation takes no key and its failure line names
  // none.
  return json_operation("load_etf_cache", {}, [](const Call& call) {
    return enveloped(call, "[ETF] load cache failed: {e}", [&] {
      const fs::path& file = call.paths().etf_cache_file;
      stores::EtfCacheLoad load = stores::load_etf_cache(file);
      // A cache that was never saved is an expected state on first use and so gets the not_found
      // answer instead of a warning.
      if (!load.found) return not_found();
      log::info("[ETF] load cache: " + file.string());
      return ok_with({{"path", file.string()}, {"data", std::move(load.data)}});
    });
  });
}

Operation save_etf_cache() {
  return json_operation("save_etf_cache", {"cache_json"}, [](const Call& call) {
    return enveloped(call, "[ETF] save cache failed: {e}", [&] {
      const fs::path& file = call.paths().etf_cache_file;
      // The row count logged below comes from the document the store returns, not from the raw
      // argument.
      Json document = stores::save_etf_cache(file, call.value("cache_json"), now());
      log::info("[ETF] saved cache: rows=" + rows_count(document));
      return ok_with({{"path", file.string()}});
    });
  });
}

// Unlike the ETF cache with its fixed file, the path here is chosen by the store from the folder,
// the snapshot and the time. The answer therefore returns the path, and the folder as well.
Operation save_etf_snapshot() {
  return json_operation("save_etf_snapshot", {"snapshot_json"}, [](const Call& call) {
    return enveloped(call, "[ETF] save snapshot failed: {e}", [&] {
      const fs::path& dir = call.paths().etf_snapshot_dir;
      stores::EtfSnapshotSave save =
          stores::save_etf_snapshot(dir, call.value("snapshot_json"), now());
      log::info("[ETF] saved snapshot " + save.path.string() + ": rows=" +
                rows_count(save.document));
      return ok_with({{"path", save.path.string()}, {"dir", dir.string()}});
    });
  });
}

Operation save_export_file() {
  return json_operation("save_export_file", {"file_name", "content"}, [](const Call& call) {
    return enveloped(call, "[EXPORT] save failed: {e}", [&] {
      const fs::path& dir = call.paths().export_dir;
      // The path in the answer is the one the store reports; the page should use it and not assume
      // that its file_name was kept.
      stores::ExportSave save =
          stores::save_export_file(dir, call.value("file_name"), call.value("content"), now());
      log::info("[EXPORT] saved " + save.path.string() + " (" + std::to_string(save.bytes) +
                " bytes)");
      return ok_with({{"path", save.path.string()}, {"dir", dir.string()}});
    });
  });
}

// ---- market snapshots ----

Operation save_market_snapshot() {
  return json_operation("save_market_snapshot", {"snapshot_json"}, [](const Call& call) {
    return enveloped(call, "[SNAPSHOT] save market snapshot failed: {e}", [&] {
      // A stale snapshot comes back as a normal result with skipped set; snapshot_saved tells the
      // two cases apart.
      return snapshot_saved(stores::save_market_snapshot(call.paths().market_snapshot_dir,
                                                         call.value("snapshot_json"), now()));
    });
  });
}

Operation list_market_snapshots() {
  return json_operation("list_market_snapshots", {}, [](const Call& call) {
    // On success the store's own JSON is answered unchanged, without ok_with. The last argument
    // supplies an empty "snapshots" list for the failure answer, so that the page finds an array
    // there too.
    return enveloped(
        call, "[SNAPSHOT] list market snapshots failed: {e}",
        [&] { return stores::list_market_snapshots(call.paths().market_snapshot_dir); },
        {{"snapshots", Json::array()}});
  });
}

Operation load_market_snapshot() {
  return json_operation("load_market_snapshot", {"date_key"}, [](const Call& call) {
    return enveloped(call, "[SNAPSHOT] load market snapshot failed: {date_key} -> {e}", [&] {
      // No found test here, unlike the report caches: whatever the store returns without throwing
      // is answered as a success.
      stores::SnapshotLoad load = stores::load_market_snapshot(call.paths().market_snapshot_dir,
                                                               call.value("date_key"), now());
      return ok_with({{"path", load.path.string()}, {"data", std::move(load.data)}});
    });
  });
}

Operation find_stock_history() {
  return json_operation("find_stock_history", {"code"}, [](const Call& call) {
    // Same pattern as list_market_snapshots: the store's JSON goes out as it is, and the failure
    // answer gets an empty "records" list.
    return enveloped(
        call, "[SNAPSHOT] find stock history failed: {code} -> {e}",
        [&] {
          return stores::find_stock_history(call.paths().market_snapshot_dir,
                                            call.value("code"));
        },
        {{"records", Json::array()}});
  });
}

Operation delete_market_snapshot() {
  // The name date_key stands in the parameter list, in the failure template and in call.value; a
  // rename has to change all three.
  return json_operation("delete_market_snapshot", {"date_key"}, [](const Call& call) {
    return enveloped(call, "[SNAPSHOT] delete market snapshot failed: {date_key} -> {e}", [&] {
      stores::SnapshotDelete removed =
          stores::delete_market_snapshot(call.paths().market_snapshot_dir, call.value("date_key"));
      log::info("[SNAPSHOT] deleted " + removed.path.string());
      // Answers the date key reported by the store, which tells the page which entry to drop from
      // its list.
      return ok_with({{"date", removed.date_key}});
    });
  });
}

}  // namespace quorvane::api::operations
