// The definitions of the host operations, one function each, grouped by the file that defines
// them. operation_list.cpp lists them in the order the host object declares them.
#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

#include "api/operation.h"

namespace quorvane::api::operations {

// Shared by the folder operations: creates the folder when asked, then shows it with the desktop;
// any failure (of folder() too) is one warning line, failure_prefix + message, and false.
Answer show_folder(const Call& call, const std::function<std::filesystem::path()>& folder,
                   bool create_folder, std::string_view failure_prefix);

// host_operations.cpp: page log forwarding, paths, version, folders
Operation js_log();
Operation get_log_path();
Operation get_app_version();
Operation get_data_dir();
Operation open_export_dir();
Operation open_etf_data_dir();
Operation open_market_snapshot_dir();
Operation open_log_dir();

// store_operations.cpp: the JSON stores
Operation get_ui_settings();
Operation save_ui_settings();
Operation save_export_file();
Operation load_dashboard_state();
Operation save_dashboard_state();
Operation load_financial_report_cache();
Operation save_financial_report_cache();
Operation load_earnings_radar_cache();
Operation save_earnings_radar_cache();
Operation load_event_calendar_cache();
Operation save_event_calendar_cache();
Operation load_etf_cache();
Operation save_etf_cache();
Operation save_etf_snapshot();
Operation save_market_snapshot();
Operation list_market_snapshots();
Operation load_market_snapshot();
Operation find_stock_history();
Operation delete_market_snapshot();

// quant_operations.cpp: the quant workbench
Operation quant_get_overview();
Operation quant_get_data_health();
Operation quant_import_stock_bars();
Operation quant_delete_stock_bars();
Operation quant_import_many_stock_bars();
Operation quant_get_stock_bars();
Operation quant_list_strategies();
Operation quant_save_strategy();
Operation quant_delete_strategy();
Operation quant_run_stock_backtest();
Operation quant_run_market_backtest();
Operation quant_generate_signal();
Operation quant_scan_signals();
Operation quant_optimize_strategy();
Operation quant_validate_strategy();
Operation quant_get_signal_performance();
Operation quant_create_paper_account();
Operation quant_delete_paper_account();
Operation quant_delete_paper_position();
Operation quant_place_paper_order();
Operation quant_record_holding_event();
Operation quant_update_holding_cash();
Operation quant_delete_holding_position();
Operation quant_delete_holding_portfolio();
Operation quant_open_data_dir();

// network_operations.cpp: the update check and the market-data proxy
Operation check_for_update();
Operation open_update_download();
Operation ignore_update_version();
Operation http_get();

// bar_file_operations.cpp: daily-bar files the user picked in the window's file dialog
Operation quant_import_bar_files();

// quant_operations.cpp: every stored stock (the overview lists the most recent 500)
Operation quant_list_stocks();

// bar_fetch_operations.cpp: daily bars from the K-line providers; the data folder's health
Operation quant_fetch_stock_bars();
Operation quant_get_storage_health();

// quant_operations.cpp: the newest stored signals (the overview lists 20)
Operation quant_list_signals();

// quant_operations.cpp: the stored backtest runs, listed a page at a time, read, deleted
Operation quant_list_backtest_runs();
Operation quant_get_backtest_run();
Operation quant_delete_backtest_run();

}  // namespace quorvane::api::operations
