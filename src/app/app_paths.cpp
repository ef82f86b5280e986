/*
 * Derives the path table by joining names onto the data directory; nothing is created or checked
 * on disk here. Paths built from other members, such as the ETF cache file, must be assigned after
 * them.
 */
#include "app/app_paths.h"

namespace quorvane::app {

AppPaths AppPaths::for_data_dir(const std::filesystem::path& data_dir, SystemTime start) {
  AppPaths c;
  c.data_dir = data_dir;
  c.log_dir = data_dir / "logs";
  // Fixed from the start time, so a run that passes midnight keeps its first log file.
  c.log_file = c.log_dir / ("quorvane_" + format_local(start, "%Y%m%d") + ".log");
  c.dashboard_state_file = data_dir / "dashboard_state.json";
  c.ui_settings_file = data_dir / "ui_settings.json";
  c.market_snapshot_dir = data_dir / "market_snapshots";
  c.financial_report_dir = data_dir / "financial_reports";
  c.earnings_radar_dir = data_dir / "earnings_radar";
  c.event_calendar_dir = data_dir / "event_calendar";
  c.etf_data_dir = data_dir / "etf";
  c.etf_cache_dir = c.etf_data_dir / "cache";
  c.etf_cache_file = c.etf_cache_dir / "etf_spot_latest.json";
  c.etf_snapshot_dir = c.etf_data_dir / "snapshots";
  c.export_dir = data_dir / "exports";
  c.quant_root = data_dir / "quant";
  return c;
}

}  // namespace quorvane::app
