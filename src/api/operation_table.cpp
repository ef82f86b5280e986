#include "api/operation_table.h"

namespace quorvane::api {

namespace {

using K = Answer::Kind;
using F = FailureForm;

std::vector<OperationSpec> build_table() {
  const Json kNull = nullptr;
  return {
      {"js_log", {"level", "message"}, K::none, F::none},
      {"get_log_path", {}, K::plain_text, F::none},
      {"get_app_version", {}, K::plain_text, F::none},
      {"get_data_dir", {}, K::plain_text, F::none},
      {"get_ui_settings", {}, K::json_text, F::error_envelope},
      {"save_ui_settings", {"settings_json"}, K::json_text, F::error_envelope},
      {"check_for_update", {}, K::json_text, F::error_envelope},
      {"open_update_download", {{"download_url", ""}}, K::json_text, F::error_envelope},
      {"ignore_update_version", {"version"}, K::json_text, F::error_envelope},
      {"save_export_file", {"file_name", "content"}, K::json_text, F::error_envelope},
      {"open_export_dir", {}, K::boolean, F::boolean_false},
      {"load_dashboard_state", {}, K::json_text, F::error_envelope},
      {"save_dashboard_state", {"state_json"}, K::boolean, F::boolean_false},
      {"load_financial_report_cache", {"code"}, K::json_text, F::error_envelope},
      {"save_financial_report_cache", {"code", "report_json"}, K::json_text, F::error_envelope},
      {"load_earnings_radar_cache", {"period"}, K::json_text, F::error_envelope},
      {"save_earnings_radar_cache", {"period", "radar_json"}, K::json_text, F::error_envelope},
      {"load_event_calendar_cache", {"cache_key"}, K::json_text, F::error_envelope},
      {"save_event_calendar_cache", {"cache_key", "calendar_json"}, K::json_text,
       F::error_envelope},
      {"load_etf_cache", {}, K::json_text, F::error_envelope},
      {"save_etf_cache", {"cache_json"}, K::json_text, F::error_envelope},
      {"save_etf_snapshot", {"snapshot_json"}, K::json_text, F::error_envelope},
      {"open_etf_data_dir", {}, K::boolean, F::boolean_false},
      {"save_market_snapshot", {"snapshot_json"}, K::json_text, F::error_envelope},
      {"list_market_snapshots", {}, K::json_text, F::error_envelope},
      {"load_market_snapshot", {"date_key"}, K::json_text, F::error_envelope},
      {"find_stock_history", {"code"}, K::json_text, F::error_envelope},
      {"delete_market_snapshot", {"date_key"}, K::json_text, F::error_envelope},
      {"open_market_snapshot_dir", {}, K::boolean, F::boolean_false},
      {"open_log_dir", {}, K::boolean, F::boolean_false},
      {"quant_get_overview", {}, K::json_text, F::error_envelope},
      {"quant_get_data_health", {}, K::json_text, F::error_envelope},
      {"quant_import_stock_bars",
       {"code", {"name", ""}, {"bars_json", "[]"}, {"source", "desktop-kline"},
        {"adjustment", "qfq"}},
       K::json_text, F::error_envelope},
      {"quant_delete_stock_bars", {"code", {"adjustment", "qfq"}}, K::json_text,
       F::error_envelope},
      {"quant_import_many_stock_bars",
       {{"batch_json", "[]"}, {"source", "desktop-batch-kline"}, {"adjustment", "qfq"}},
       K::json_text, F::error_envelope},
      {"quant_get_stock_bars", {"code", {"limit", 260}, {"adjustment", "qfq"}}, K::json_text,
       F::error_envelope},
      {"quant_list_strategies", {}, K::json_text, F::error_envelope},
      {"quant_save_strategy", {"strategy_json"}, K::json_text, F::error_envelope},
      {"quant_delete_strategy", {"strategy_id"}, K::json_text, F::error_envelope},
      {"quant_run_stock_backtest", {"strategy_id", "code", {"options_json", "{}"}}, K::json_text,
       F::error_envelope},
      {"quant_run_market_backtest", {"strategy_id", {"options_json", "{}"}}, K::json_text,
       F::error_envelope},
      {"quant_generate_signal", {"strategy_id", "code", {"options_json", "{}"}}, K::json_text,
       F::error_envelope},
      {"quant_scan_signals", {"strategy_id", {"options_json", "{}"}}, K::json_text,
       F::error_envelope},
      {"quant_optimize_strategy", {"strategy_id", {"options_json", "{}"}}, K::json_text,
       F::error_envelope},
      {"quant_validate_strategy", {"strategy_id", {"options_json", "{}"}}, K::json_text,
       F::error_envelope},
      {"quant_get_signal_performance", {{"strategy_id", ""}, {"options_json", "{}"}},
       K::json_text, F::error_envelope},
      {"quant_create_paper_account", {"account_json"}, K::json_text, F::error_envelope},
      {"quant_delete_paper_account", {"account_id"}, K::json_text, F::error_envelope},
      {"quant_delete_paper_position", {"account_id", "code"}, K::json_text, F::error_envelope},
      {"quant_place_paper_order", {"order_json"}, K::json_text, F::error_envelope},
      {"quant_record_holding_event", {"event_json"}, K::json_text, F::error_envelope},
      {"quant_update_holding_cash", {"cash_json"}, K::json_text, F::error_envelope},
      {"quant_delete_holding_position", {"portfolio_id", "code"}, K::json_text,
       F::error_envelope},
      {"quant_delete_holding_portfolio", {"portfolio_id"}, K::json_text, F::error_envelope},
      {"quant_open_data_dir", {}, K::boolean, F::boolean_false},
      {"http_get",
       {"url", {"quiet", false}, {"timeout_seconds", kNull}, {"max_attempts", kNull}},
       K::plain_text, F::proxy_error},
  };
}

}  // namespace

const std::vector<OperationSpec>& operation_table() {
  static const std::vector<OperationSpec> table = build_table();
  return table;
}

const OperationSpec* find_operation(std::string_view name) {
  for (const auto& row : operation_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string describe_operation(const OperationSpec& operation) {
  std::string text = operation.name + "(";
  for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
    const Parameter& p = operation.parameters[i];
    if (i > 0) text += ", ";
    text += p.name;
    if (p.fallback) text += "=" + dump_json(*p.fallback);
  }
  return text + ")";
}

}  // namespace quorvane::api
