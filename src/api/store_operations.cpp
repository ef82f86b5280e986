// The JSON store operations: decode the page's arguments, call the store, write the area's log
// line and answer; every failure is one warning line and the operation's failure form.
#include <chrono>
#include <string>

#include "api/arguments.h"
#include "api/failure_answers.h"
#include "api/host_context.h"
#include "common/log.h"
#include "stores/dashboard_state.h"
#include "stores/dashboard_store.h"
#include "stores/etf_store.h"
#include "stores/export_store.h"
#include "stores/market_snapshot.h"
#include "stores/market_snapshot_store.h"
#include "stores/report_cache.h"
#include "stores/ui_settings.h"
#include "stores/value_rules.h"

namespace quorvane::api {

namespace {

namespace fs = std::filesystem;
using stores::ReportCacheKind;

SystemTime now() { return std::chrono::system_clock::now(); }

Json ok_with(Json fields) {
  Json answer = {{"ok", true}};
  answer.update(fields);
  return answer;
}

// Runs body; a failure writes failure_prefix + message as a warning and answers the error
// envelope, extended by extra_fields (e.g. an empty list the page expects).
template <typename Body>
Answer enveloped(const std::string& failure_prefix, Body&& body, Json extra_fields = Json::object()) {
  try {
    return Answer::json(body());
  } catch (const std::exception& e) {
    log::warning(failure_prefix + e.what());
    Json envelope = error_envelope(e.what());
    envelope.update(extra_fields);
    return Answer::json(envelope);
  }
}

Json not_found() { return Json{{"ok", false}, {"error", "not_found"}}; }

// ---- interface settings and dashboard state ----

Answer get_ui_settings(const HostContext& c, const Args&) {
  return Answer::json(ok_with({{"settings", stores::read_ui_settings(c.ui_settings_file)}}));
}

Answer save_ui_settings(const HostContext& c, const Args& a) {
  return enveloped("[UI] settings write failed: ", [&] {
    return ok_with({{"settings", stores::save_ui_theme(c.ui_settings_file, a[0])}});
  });
}

Answer load_dashboard_state(const HostContext& c, const Args&) {
  try {
    stores::DashboardLoad load = stores::load_dashboard_state(c.dashboard_state_file);
    if (load.source == stores::DashboardLoad::Source::file_too_large) {
      log::warning("Dashboard state file is too large: " + c.dashboard_state_file.string());
    } else if (load.source == stores::DashboardLoad::Source::file) {
      log::info("[STATE] load dashboard state: " + stores::dashboard_state_counts(load.state));
    }
    return Answer::json(load.state);
  } catch (const std::exception& e) {
    log::warning(std::string("[STATE] load dashboard state failed: ") + e.what());
    return Answer::json(stores::default_dashboard_state());
  }
}

Answer save_dashboard_state(const HostContext& c, const Args& a) {
  try {
    Json state = stores::save_dashboard_state(c.dashboard_state_file, a[0]);
    log::info("[STATE] save dashboard state: " + stores::dashboard_state_counts(state));
    return Answer::boolean(true);
  } catch (const std::exception& e) {
    log::warning(std::string("[STATE] save dashboard state failed: ") + e.what());
    return Answer::boolean(false);
  }
}

// ---- report caches ----

struct ReportCacheOperations {
  ReportCacheKind kind;
  const char* load_name;
  const char* save_name;
  const char* tag;
  fs::path HostContext::*folder;
};
constexpr ReportCacheOperations kReportCacheOperations[] = {
    {ReportCacheKind::financial_report, "load_financial_report_cache", "save_financial_report_cache",
     "[FINANCE]", &HostContext::financial_report_dir},
    {ReportCacheKind::earnings_radar, "load_earnings_radar_cache", "save_earnings_radar_cache",
     "[EARNINGS]", &HostContext::earnings_radar_dir},
    {ReportCacheKind::event_calendar, "load_event_calendar_cache", "save_event_calendar_cache",
     "[EVENTS]", &HostContext::event_calendar_dir},
};

Answer load_report_cache(const ReportCacheOperations& op, const HostContext& c, const Args& a) {
  std::string prefix = std::string(op.tag) + " load cache failed: " + text_argument(a[0]) + " -> ";
  return enveloped(prefix, [&] {
    stores::ReportCacheLoad load = stores::load_report_cache(op.kind, c.*op.folder, a[0], now());
    if (!load.found) return not_found();
    log::info(std::string(op.tag) + " load cache " + load.key + ": " + load.path.string());
    return ok_with({{"path", load.path.string()}, {"data", std::move(load.data)}});
  });
}

std::string saved_cache_line(const ReportCacheOperations& op, const stores::ReportCacheSave& save) {
  std::string head = std::string(op.tag) + " saved cache " + save.key + ": ";
  if (op.kind != ReportCacheKind::event_calendar) return head + save.path.string();
  return head + "rows=" + std::to_string(stores::array_size(stores::field(save.document, "rows")));
}

Answer save_report_cache(const ReportCacheOperations& op, const HostContext& c, const Args& a) {
  std::string prefix = std::string(op.tag) + " save cache failed: " + text_argument(a[0]) + " -> ";
  return enveloped(prefix, [&] {
    stores::ReportCacheSave save = stores::save_report_cache(op.kind, c.*op.folder, a[0], a[1], now());
    log::info(saved_cache_line(op, save));
    return ok_with({{"path", save.path.string()}});
  });
}

// ---- ETF data and exports ----

std::string rows_count(const Json& document) {
  return std::to_string(stores::array_size(stores::field(document, "rows")));
}

Answer load_etf_cache(const HostContext& c, const Args&) {
  return enveloped("[ETF] load cache failed: ", [&] {
    stores::EtfCacheLoad load = stores::load_etf_cache(c.etf_cache_file);
    if (!load.found) return not_found();
    log::info("[ETF] load cache: " + c.etf_cache_file.string());
    return ok_with({{"path", c.etf_cache_file.string()}, {"data", std::move(load.data)}});
  });
}

Answer save_etf_cache(const HostContext& c, const Args& a) {
  return enveloped("[ETF] save cache failed: ", [&] {
    Json document = stores::save_etf_cache(c.etf_cache_file, a[0], now());
    log::info("[ETF] saved cache: rows=" + rows_count(document));
    return ok_with({{"path", c.etf_cache_file.string()}});
  });
}

Answer save_etf_snapshot(const HostContext& c, const Args& a) {
  return enveloped("[ETF] save snapshot failed: ", [&] {
    stores::EtfSnapshotSave save = stores::save_etf_snapshot(c.etf_snapshot_dir, a[0], now());
    log::info("[ETF] saved snapshot " + save.path.string() + ": rows=" + rows_count(save.document));
    return ok_with({{"path", save.path.string()}, {"dir", c.etf_snapshot_dir.string()}});
  });
}

Answer save_export_file(const HostContext& c, const Args& a) {
  return enveloped("[EXPORT] save failed: ", [&] {
    stores::ExportSave save = stores::save_export_file(c.export_dir, a[0], a[1], now());
    log::info("[EXPORT] saved " + save.path.string() + " (" + std::to_string(save.bytes) + " bytes)");
    return ok_with({{"path", save.path.string()}, {"dir", c.export_dir.string()}});
  });
}

// ---- market snapshots ----

std::string element_count(const Json& snapshot, const char* key) {
  return std::to_string(stores::array_size(stores::field(snapshot, key)));
}

Json snapshot_saved(const stores::SnapshotSave& save) {
  const std::string path = save.path.string();
  if (save.skipped) {
    log::info("[SNAPSHOT] skipped stale overwrite " + path + ": tradeDate=" + save.date_key +
              ", savedAt=" + text_argument(stores::field(save.snapshot, "savedAt")));
    return ok_with({{"skipped", true}, {"reason", "stale_trade_date"}, {"path", path}, {"history", save.history}});
  }
  log::info("[SNAPSHOT] saved " + path + ": sectors=" + element_count(save.snapshot, "sectors") +
            ", concepts=" + element_count(save.snapshot, "concepts") +
            ", limitUps=" + element_count(save.snapshot, "limitUps") +
            ", history=" + std::to_string(save.history));
  return ok_with({{"path", path}, {"history", save.history}});
}

Answer save_market_snapshot(const HostContext& c, const Args& a) {
  return enveloped("[SNAPSHOT] save market snapshot failed: ", [&] {
    return snapshot_saved(stores::save_market_snapshot(c.market_snapshot_dir, a[0], now()));
  });
}

Answer list_market_snapshots(const HostContext& c, const Args&) {
  return enveloped("[SNAPSHOT] list market snapshots failed: ",
                   [&] { return stores::list_market_snapshots(c.market_snapshot_dir); },
                   {{"snapshots", Json::array()}});
}

Answer load_market_snapshot(const HostContext& c, const Args& a) {
  std::string prefix = "[SNAPSHOT] load market snapshot failed: " + text_argument(a[0]) + " -> ";
  return enveloped(prefix, [&] {
    stores::SnapshotLoad load = stores::load_market_snapshot(c.market_snapshot_dir, a[0], now());
    return ok_with({{"path", load.path.string()}, {"data", std::move(load.data)}});
  });
}

Answer find_stock_history(const HostContext& c, const Args& a) {
  std::string prefix = "[SNAPSHOT] find stock history failed: " + text_argument(a[0]) + " -> ";
  return enveloped(prefix, [&] { return stores::find_stock_history(c.market_snapshot_dir, a[0]); },
                   {{"records", Json::array()}});
}

Answer delete_market_snapshot(const HostContext& c, const Args& a) {
  std::string prefix = "[SNAPSHOT] delete market snapshot failed: " + text_argument(a[0]) + " -> ";
  return enveloped(prefix, [&] {
    stores::SnapshotDelete removed = stores::delete_market_snapshot(c.market_snapshot_dir, a[0]);
    log::info("[SNAPSHOT] deleted " + removed.path.string());
    return ok_with({{"date", removed.date_key}});
  });
}

}  // namespace

void register_store_operations(HandlerMap& handlers) {
  handlers["get_ui_settings"] = get_ui_settings;
  handlers["save_ui_settings"] = save_ui_settings;
  handlers["save_export_file"] = save_export_file;
  handlers["load_dashboard_state"] = load_dashboard_state;
  handlers["save_dashboard_state"] = save_dashboard_state;
  for (const ReportCacheOperations& op : kReportCacheOperations) {
    handlers[op.load_name] = [&op](const HostContext& c, const Args& a) { return load_report_cache(op, c, a); };
    handlers[op.save_name] = [&op](const HostContext& c, const Args& a) { return save_report_cache(op, c, a); };
  }
  handlers["load_etf_cache"] = load_etf_cache;
  handlers["save_etf_cache"] = save_etf_cache;
  handlers["save_etf_snapshot"] = save_etf_snapshot;
  handlers["save_market_snapshot"] = save_market_snapshot;
  handlers["list_market_snapshots"] = list_market_snapshots;
  handlers["load_market_snapshot"] = load_market_snapshot;
  handlers["find_stock_history"] = find_stock_history;
  handlers["delete_market_snapshot"] = delete_market_snapshot;
}

}  // namespace quorvane::api
