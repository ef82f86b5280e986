// The host object's operations, generated from the host's operation table by
// `quorvane-cli ops --typescript`; a host test fails when this file differs. Do not edit.

/** An argument as a page passes it: JSON text, a number, a boolean, null or a parsed value. */
export type HostArgument = string | number | boolean | null | object;

/** json: JSON text; text: plain text; boolean: true/false; none: null. */
export type AnswerKind = "json" | "text" | "boolean" | "none";

export const hostOperations = {
  js_log: { params: ["level","message"], defaults: {}, answer: "none" },
  get_log_path: { params: [], defaults: {}, answer: "text" },
  get_app_version: { params: [], defaults: {}, answer: "text" },
  get_data_dir: { params: [], defaults: {}, answer: "text" },
  get_ui_settings: { params: [], defaults: {}, answer: "json" },
  save_ui_settings: { params: ["settings_json"], defaults: {}, answer: "json" },
  check_for_update: { params: [], defaults: {}, answer: "json" },
  open_update_download: { params: ["download_url"], defaults: {"download_url":""}, answer: "json" },
  ignore_update_version: { params: ["version"], defaults: {}, answer: "json" },
  save_export_file: { params: ["file_name","content"], defaults: {}, answer: "json" },
  open_export_dir: { params: [], defaults: {}, answer: "boolean" },
  load_dashboard_state: { params: [], defaults: {}, answer: "json" },
  save_dashboard_state: { params: ["state_json"], defaults: {}, answer: "boolean" },
  load_financial_report_cache: { params: ["code"], defaults: {}, answer: "json" },
  save_financial_report_cache: { params: ["code","report_json"], defaults: {}, answer: "json" },
  load_earnings_radar_cache: { params: ["period"], defaults: {}, answer: "json" },
  save_earnings_radar_cache: { params: ["period","radar_json"], defaults: {}, answer: "json" },
  load_event_calendar_cache: { params: ["cache_key"], defaults: {}, answer: "json" },
  save_event_calendar_cache: { params: ["cache_key","calendar_json"], defaults: {}, answer: "json" },
  load_etf_cache: { params: [], defaults: {}, answer: "json" },
  save_etf_cache: { params: ["cache_json"], defaults: {}, answer: "json" },
  save_etf_snapshot: { params: ["snapshot_json"], defaults: {}, answer: "json" },
  open_etf_data_dir: { params: [], defaults: {}, answer: "boolean" },
  save_market_snapshot: { params: ["snapshot_json"], defaults: {}, answer: "json" },
  list_market_snapshots: { params: [], defaults: {}, answer: "json" },
  load_market_snapshot: { params: ["date_key"], defaults: {}, answer: "json" },
  find_stock_history: { params: ["code"], defaults: {}, answer: "json" },
  delete_market_snapshot: { params: ["date_key"], defaults: {}, answer: "json" },
  open_market_snapshot_dir: { params: [], defaults: {}, answer: "boolean" },
  open_log_dir: { params: [], defaults: {}, answer: "boolean" },
  quant_get_overview: { params: [], defaults: {}, answer: "json" },
  quant_get_data_health: { params: [], defaults: {}, answer: "json" },
  quant_import_stock_bars: { params: ["code","name","bars_json","source","adjustment"], defaults: {"name":"","bars_json":"[]","source":"desktop-kline","adjustment":"qfq"}, answer: "json" },
  quant_delete_stock_bars: { params: ["code","adjustment"], defaults: {"adjustment":"qfq"}, answer: "json" },
  quant_import_many_stock_bars: { params: ["batch_json","source","adjustment"], defaults: {"batch_json":"[]","source":"desktop-batch-kline","adjustment":"qfq"}, answer: "json" },
  quant_get_stock_bars: { params: ["code","limit","adjustment"], defaults: {"limit":260,"adjustment":"qfq"}, answer: "json" },
  quant_list_strategies: { params: [], defaults: {}, answer: "json" },
  quant_save_strategy: { params: ["strategy_json"], defaults: {}, answer: "json" },
  quant_delete_strategy: { params: ["strategy_id"], defaults: {}, answer: "json" },
  quant_run_stock_backtest: { params: ["strategy_id","code","options_json"], defaults: {"options_json":"{}"}, answer: "json" },
  quant_run_market_backtest: { params: ["strategy_id","options_json"], defaults: {"options_json":"{}"}, answer: "json" },
  quant_generate_signal: { params: ["strategy_id","code","options_json"], defaults: {"options_json":"{}"}, answer: "json" },
  quant_scan_signals: { params: ["strategy_id","options_json"], defaults: {"options_json":"{}"}, answer: "json" },
  quant_optimize_strategy: { params: ["strategy_id","options_json"], defaults: {"options_json":"{}"}, answer: "json" },
  quant_validate_strategy: { params: ["strategy_id","options_json"], defaults: {"options_json":"{}"}, answer: "json" },
  quant_get_signal_performance: { params: ["strategy_id","options_json"], defaults: {"strategy_id":"","options_json":"{}"}, answer: "json" },
  quant_create_paper_account: { params: ["account_json"], defaults: {}, answer: "json" },
  quant_delete_paper_account: { params: ["account_id"], defaults: {}, answer: "json" },
  quant_delete_paper_position: { params: ["account_id","code"], defaults: {}, answer: "json" },
  quant_place_paper_order: { params: ["order_json"], defaults: {}, answer: "json" },
  quant_record_holding_event: { params: ["event_json"], defaults: {}, answer: "json" },
  quant_update_holding_cash: { params: ["cash_json"], defaults: {}, answer: "json" },
  quant_delete_holding_position: { params: ["portfolio_id","code"], defaults: {}, answer: "json" },
  quant_delete_holding_portfolio: { params: ["portfolio_id"], defaults: {}, answer: "json" },
  quant_open_data_dir: { params: [], defaults: {}, answer: "boolean" },
  http_get: { params: ["url","quiet","timeout_seconds","max_attempts"], defaults: {"quiet":false,"timeout_seconds":null,"max_attempts":null}, answer: "text" },
  quant_import_bar_files: { params: ["selection","options_json"], defaults: {"options_json":"{}"}, answer: "json" },
  quant_list_stocks: { params: [], defaults: {}, answer: "json" },
  quant_fetch_stock_bars: { params: ["request_json"], defaults: {"request_json":"{}"}, answer: "json" },
  quant_get_storage_health: { params: [], defaults: {}, answer: "json" },
  quant_list_signals: { params: ["limit","strategy_id"], defaults: {"limit":500,"strategy_id":""}, answer: "json" },
  quant_list_backtest_runs: { params: ["offset","limit"], defaults: {"offset":0,"limit":50}, answer: "json" },
  quant_get_backtest_run: { params: ["run_id"], defaults: {}, answer: "json" },
  quant_delete_backtest_run: { params: ["run_id"], defaults: {}, answer: "json" },
} as const;

export type OperationName = keyof typeof hostOperations;

/** window.QuorvaneAPI: one method per operation, positional arguments. */
export interface HostApi {
  js_log(level: HostArgument, message: HostArgument): Promise<null>;
  get_log_path(): Promise<string>;
  get_app_version(): Promise<string>;
  get_data_dir(): Promise<string>;
  get_ui_settings(): Promise<string>;
  save_ui_settings(settings_json: HostArgument): Promise<string>;
  check_for_update(): Promise<string>;
  open_update_download(download_url?: HostArgument): Promise<string>;
  ignore_update_version(version: HostArgument): Promise<string>;
  save_export_file(file_name: HostArgument, content: HostArgument): Promise<string>;
  open_export_dir(): Promise<boolean>;
  load_dashboard_state(): Promise<string>;
  save_dashboard_state(state_json: HostArgument): Promise<boolean>;
  load_financial_report_cache(code: HostArgument): Promise<string>;
  save_financial_report_cache(code: HostArgument, report_json: HostArgument): Promise<string>;
  load_earnings_radar_cache(period: HostArgument): Promise<string>;
  save_earnings_radar_cache(period: HostArgument, radar_json: HostArgument): Promise<string>;
  load_event_calendar_cache(cache_key: HostArgument): Promise<string>;
  save_event_calendar_cache(cache_key: HostArgument, calendar_json: HostArgument): Promise<string>;
  load_etf_cache(): Promise<string>;
  save_etf_cache(cache_json: HostArgument): Promise<string>;
  save_etf_snapshot(snapshot_json: HostArgument): Promise<string>;
  open_etf_data_dir(): Promise<boolean>;
  save_market_snapshot(snapshot_json: HostArgument): Promise<string>;
  list_market_snapshots(): Promise<string>;
  load_market_snapshot(date_key: HostArgument): Promise<string>;
  find_stock_history(code: HostArgument): Promise<string>;
  delete_market_snapshot(date_key: HostArgument): Promise<string>;
  open_market_snapshot_dir(): Promise<boolean>;
  open_log_dir(): Promise<boolean>;
  quant_get_overview(): Promise<string>;
  quant_get_data_health(): Promise<string>;
  quant_import_stock_bars(code: HostArgument, name?: HostArgument, bars_json?: HostArgument, source?: HostArgument, adjustment?: HostArgument): Promise<string>;
  quant_delete_stock_bars(code: HostArgument, adjustment?: HostArgument): Promise<string>;
  quant_import_many_stock_bars(batch_json?: HostArgument, source?: HostArgument, adjustment?: HostArgument): Promise<string>;
  quant_get_stock_bars(code: HostArgument, limit?: HostArgument, adjustment?: HostArgument): Promise<string>;
  quant_list_strategies(): Promise<string>;
  quant_save_strategy(strategy_json: HostArgument): Promise<string>;
  quant_delete_strategy(strategy_id: HostArgument): Promise<string>;
  quant_run_stock_backtest(strategy_id: HostArgument, code: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_run_market_backtest(strategy_id: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_generate_signal(strategy_id: HostArgument, code: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_scan_signals(strategy_id: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_optimize_strategy(strategy_id: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_validate_strategy(strategy_id: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_get_signal_performance(strategy_id?: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_create_paper_account(account_json: HostArgument): Promise<string>;
  quant_delete_paper_account(account_id: HostArgument): Promise<string>;
  quant_delete_paper_position(account_id: HostArgument, code: HostArgument): Promise<string>;
  quant_place_paper_order(order_json: HostArgument): Promise<string>;
  quant_record_holding_event(event_json: HostArgument): Promise<string>;
  quant_update_holding_cash(cash_json: HostArgument): Promise<string>;
  quant_delete_holding_position(portfolio_id: HostArgument, code: HostArgument): Promise<string>;
  quant_delete_holding_portfolio(portfolio_id: HostArgument): Promise<string>;
  quant_open_data_dir(): Promise<boolean>;
  http_get(url: HostArgument, quiet?: HostArgument, timeout_seconds?: HostArgument, max_attempts?: HostArgument): Promise<string>;
  quant_import_bar_files(selection: HostArgument, options_json?: HostArgument): Promise<string>;
  quant_list_stocks(): Promise<string>;
  quant_fetch_stock_bars(request_json?: HostArgument): Promise<string>;
  quant_get_storage_health(): Promise<string>;
  quant_list_signals(limit?: HostArgument, strategy_id?: HostArgument): Promise<string>;
  quant_list_backtest_runs(offset?: HostArgument, limit?: HostArgument): Promise<string>;
  quant_get_backtest_run(run_id: HostArgument): Promise<string>;
  quant_delete_backtest_run(run_id: HostArgument): Promise<string>;
}
