// The fixed paths of one run under the data directory. Set once at start, never re-resolved.
#pragma once
#include <filesystem>

#include "common/time.h"

namespace quorvane::app {

struct AppPaths {
  std::filesystem::path data_dir;              // APP_DATA_DIR
  std::filesystem::path log_dir;               // logs
  std::filesystem::path log_file;              // logs/quorvane_YYYYMMDD.log (start date)
  std::filesystem::path dashboard_state_file;  // dashboard_state.json
  std::filesystem::path ui_settings_file;      // ui_settings.json
  std::filesystem::path market_snapshot_dir;   // market_snapshots
  std::filesystem::path financial_report_dir;  // financial_reports
  std::filesystem::path earnings_radar_dir;    // earnings_radar
  std::filesystem::path event_calendar_dir;    // event_calendar
  std::filesystem::path etf_data_dir;          // etf
  std::filesystem::path etf_cache_dir;         // etf/cache
  std::filesystem::path etf_cache_file;        // etf/cache/etf_spot_latest.json
  std::filesystem::path etf_snapshot_dir;      // etf/snapshots
  std::filesystem::path export_dir;            // exports
  std::filesystem::path quant_root;            // quant (holds quant.sqlite3)

  // Every path of the table under data_dir; the log file is named after the local date of start.
  static AppPaths for_data_dir(const std::filesystem::path& data_dir, SystemTime start);
};

}  // namespace quorvane::app
