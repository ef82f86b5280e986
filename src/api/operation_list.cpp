// The host operations in the order the host object declares them.
#include "api/operations.h"
#include "api/quorvane_api.h"

namespace quorvane::api {

const std::vector<Operation>& operation_list() {
  using namespace operations;
  static const std::vector<Operation> list = {
      js_log(),
      get_log_path(),
      get_app_version(),
      get_data_dir(),
      get_ui_settings(),
      save_ui_settings(),
      check_for_update(),
      open_update_download(),
      ignore_update_version(),
      save_export_file(),
      open_export_dir(),
      load_dashboard_state(),
      save_dashboard_state(),
      load_financial_report_cache(),
      save_financial_report_cache(),
      load_earnings_radar_cache(),
      save_earnings_radar_cache(),
      load_event_calendar_cache(),
      save_event_calendar_cache(),
      load_etf_cache(),
      save_etf_cache(),
      save_etf_snapshot(),
      open_etf_data_dir(),
      save_market_snapshot(),
      list_market_snapshots(),
      load_market_snapshot(),
      find_stock_history(),
      delete_market_snapshot(),
      open_market_snapshot_dir(),
      open_log_dir(),
      quant_get_overview(),
      quant_get_data_health(),
      quant_import_stock_bars(),
      quant_delete_stock_bars(),
      quant_import_many_stock_bars(),
      quant_get_stock_bars(),
      quant_list_strategies(),
      quant_save_strategy(),
      quant_delete_strategy(),
      quant_run_stock_backtest(),
      quant_run_market_backtest(),
      quant_generate_signal(),
      quant_scan_signals(),
      quant_optimize_strategy(),
      quant_validate_strategy(),
      quant_get_signal_performance(),
      quant_create_paper_account(),
      quant_delete_paper_account(),
      quant_delete_paper_position(),
      quant_place_paper_order(),
      quant_record_holding_event(),
      quant_update_holding_cash(),
      quant_delete_holding_position(),
      quant_delete_holding_portfolio(),
      quant_open_data_dir(),
      http_get(),
      quant_import_bar_files(),
      quant_list_stocks(),
      quant_fetch_stock_bars(),
      quant_get_storage_health(),
      quant_list_signals(),
      quant_list_backtest_runs(),
      quant_get_backtest_run(),
      quant_delete_backtest_run(),
  };
  return list;
}

const Operation* find_operation(std::string_view name) {
  for (const Operation& operation : operation_list()) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

}  // namespace quorvane::api
