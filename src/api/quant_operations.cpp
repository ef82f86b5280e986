// The quant operations: read the page's arguments, call the shared QuantLocalService, answer its
// document and write one "[QUANT]" line. The long ones hand the call's run control to the
// service, which reports their progress and stops them when the caller cancels.
#include <type_traits>

#include "api/log_lines.h"
#include "api/operations.h"
#include "api/quant_service.h"
#include "common/json_reading.h"
#include "common/log.h"

namespace quorvane::api::operations {

namespace {

using Service = quant::QuantLocalService;

// One quant operation: the service call, its success line (none when empty) and its failure
// line, a pattern with the arguments as {parameter} and the message as {e}.
struct QuantOperation {
  const char* name;
  std::vector<Parameter> parameters;
  std::function<Json(const Call&)> run;
  std::function<std::string(const Call&, const Json&)> success_line;
  const char* failure_line;
  const char* empty_list_on_failure = nullptr;  // a key the failure answers as []
};

std::shared_ptr<Service> service(const Call& call) { return get_quant_service(call.context()); }
Json payload(const Call& call, std::string_view parameter) {
  return parse_quant_payload(call.value(parameter));
}
Json list_payload(const Call& call, std::string_view parameter) {
  return parse_quant_payload(call.value(parameter), Json::array());
}

// Service operations that answer nothing count as {"ok":true}.
template <class ServiceCall>
Json document_of(ServiceCall&& service_call) {
  if constexpr (std::is_void_v<std::invoke_result_t<ServiceCall>>) {
    service_call();
    return Json{{"ok", true}};
  } else {
    return service_call();
  }
}

// A success line is written whenever the service answered, also when its answer says "ok" false.
Operation quant_operation(QuantOperation op) {
  const std::string name = op.name;
  std::vector<Parameter> parameters = op.parameters;
  return {name, std::move(parameters), Answer::Kind::json_text, FailureForm::error_envelope,
          [op = std::move(op)](const Call& call) {
            Json on_failure = Json::object();
            if (op.empty_list_on_failure != nullptr) {
              on_failure[op.empty_list_on_failure] = Json::array();
            }
            return enveloped(
                call, op.failure_line,
                [&] {
                  Json answer = op.run(call);
                  if (op.success_line) log::info(op.success_line(call, answer));
                  return answer;
                },
                on_failure);
          }};
}

// "[QUANT] text ok=... strategy=..." as most research and signal lines start.
std::string outcome_line(std::string_view text, const Call& call, const Json& r,
                         std::initializer_list<LogField> more) {
  std::string line = log_line(text, {{"ok", field_value(r, "ok")},
                                     {"strategy", call.text("strategy_id")}});
  for (const auto& [name, value] : more) line += log_line("", {{name, value}});
  return line;
}

}  // namespace

Operation quant_get_overview() {
  return quant_operation({"quant_get_overview", {},
                          [](const Call& c) { return service(c)->overview(); }, nullptr,
                          "[QUANT] overview failed: {e}"});
}

Operation quant_get_data_health() {
  return quant_operation({"quant_get_data_health", {},
                          [](const Call& c) { return service(c)->data_health_summary(); }, nullptr,
                          "[QUANT] data health failed: {e}"});
}

Operation quant_list_signals() {
  return quant_operation({"quant_list_signals", {{"limit", 500}, {"strategy_id", ""}},
                          [](const Call& c) {
                            return service(c)->list_signals(c.value("limit"), c.text("strategy_id"));
                          },
                          nullptr, "[QUANT] list signals failed: {e}"});
}

Operation quant_list_backtest_runs() {
  return quant_operation({"quant_list_backtest_runs", {{"offset", 0}, {"limit", 50}},
                          [](const Call& c) {
                            return service(c)->list_backtest_runs(c.value("offset"),
                                                                  c.value("limit"));
                          },
                          nullptr, "[QUANT] list backtest runs failed: {e}"});
}

Operation quant_get_backtest_run() {
  return quant_operation({"quant_get_backtest_run", {"run_id"},
                          [](const Call& c) { return service(c)->backtest_run(c.text("run_id")); },
                          nullptr, "[QUANT] read backtest run failed: {run_id} -> {e}"});
}

Operation quant_delete_backtest_run() {
  return quant_operation(
      {"quant_delete_backtest_run",
       {"run_id"},
       [](const Call& c) { return service(c)->delete_backtest_run(c.text("run_id")); },
       [](const Call& c, const Json&) {
         return log_line("[QUANT] deleted backtest run", {{"id", c.text("run_id")}});
       },
       "[QUANT] delete backtest run failed: {run_id} -> {e}"});
}

Operation quant_list_stocks() {
  return quant_operation({"quant_list_stocks", {},
                          [](const Call& c) { return service(c)->list_all_stocks(); }, nullptr,
                          "[QUANT] list stocks failed: {e}"});
}

Operation quant_import_stock_bars() {
  return quant_operation(
      {"quant_import_stock_bars",
       {"code", {"name", ""}, {"bars_json", "[]"}, {"source", "desktop-kline"},
        {"adjustment", "qfq"}},
       [](const Call& c) {
         const Json bars = list_payload(c, "bars_json");
         return service(c)->import_daily_bars(c.text("code"), c.text("name"), bars,
                                             c.text("source"), c.text("adjustment"));
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] imported bars", {{"code", field_value(r, "code")},
                                                   {"rows", field_value(r, "importedRows")},
                                                   {"invalid", field_value(r, "invalidRows")},
                                                   {"dataset", field_value(r, "datasetVersion")}});
       },
       "[QUANT] import bars failed: {code} -> {e}"});
}

Operation quant_delete_stock_bars() {
  return quant_operation(
      {"quant_delete_stock_bars",
       {"code", {"adjustment", "qfq"}},
       [](const Call& c) {
         return service(c)->delete_stock_bars(c.text("code"), c.text("adjustment"));
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] deleted bars", {{"code", field_value(r, "code")},
                                                  {"rows", field_value(r, "removedRows")},
                                                  {"dataset", field_value(r, "datasetVersion")}});
       },
       "[QUANT] delete bars failed: {code} -> {e}"});
}

Operation quant_import_many_stock_bars() {
  return quant_operation(
      {"quant_import_many_stock_bars",
       {{"batch_json", "[]"}, {"source", "desktop-batch-kline"}, {"adjustment", "qfq"}},
       [](const Call& c) {
         const Json& batch = c.value("batch_json");
         if (batch.is_string() && starts_json_list(batch.get_ref<const std::string&>())) {
           // Read item by item while writing, never as one whole document.
           return service(c)->import_many_daily_bars_text(batch.get_ref<const std::string&>(),
                                                         c.text("source"), c.text("adjustment"),
                                                         c.control());
         }
         const Json parsed = list_payload(c, "batch_json");
         return service(c)->import_many_daily_bars(parsed, c.text("source"), c.text("adjustment"),
                                                   c.control());
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] batch imported",
                         {{"stocks", field_value(r, "importedStocks")},
                          {"rows", field_value(r, "importedRows")},
                          {"failed", field_value(r, "failedStocks")},
                          {"dataset", field_value(r, "datasetVersion")}});
       },
       "[QUANT] batch import bars failed: {e}"});
}

Operation quant_get_stock_bars() {
  return quant_operation(
      {"quant_get_stock_bars",
       {"code", {"limit", 260}, {"adjustment", "qfq"}},
       [](const Call& c) {
         return service(c)->stock_bar_detail(c.text("code"), c.value("limit"),
                                            c.text("adjustment"));
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] stock bars detail",
                         {{"code", field_value(r, "code")},
                          {"rows", field_value(r, "returnedRows")},
                          {"quality", nested_field_value(r, "quality", "status", "")}});
       },
       "[QUANT] stock bars detail failed: {code} -> {e}"});
}

Operation quant_list_strategies() {
  return quant_operation({"quant_list_strategies", {},
                          [](const Call& c) {
                            return Json{{"ok", true}, {"strategies", service(c)->list_strategies()}};
                          },
                          nullptr, "[QUANT] list strategies failed: {e}", "strategies"});
}

Operation quant_save_strategy() {
  return quant_operation(
      {"quant_save_strategy",
       {"strategy_json"},
       [](const Call& c) {
         const Json document = payload(c, "strategy_json");
         return Json{{"ok", true}, {"strategy", service(c)->save_strategy(document)}};
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] saved strategy",
                         {{"id", nested_field_value(r, "strategy", "id", "None")},
                          {"version", nested_field_value(r, "strategy", "currentVersion", "None")}});
       },
       "[QUANT] save strategy failed: {e}"});
}

Operation quant_delete_strategy() {
  return quant_operation(
      {"quant_delete_strategy",
       {"strategy_id"},
       [](const Call& c) {
         return document_of([&] { return service(c)->delete_strategy(c.text("strategy_id")); });
       },
       [](const Call& c, const Json&) {
         return log_line("[QUANT] deleted strategy", {{"id", c.text("strategy_id")}});
       },
       "[QUANT] delete strategy failed: {strategy_id} -> {e}"});
}

Operation quant_run_stock_backtest() {
  return quant_operation(
      {"quant_run_stock_backtest",
       {"strategy_id", "code", {"options_json", "{}"}},
       [](const Call& c) {
         const Json options = payload(c, "options_json");
         return service(c)->run_stock_backtest(c.text("strategy_id"), c.text("code"), options,
                                              c.control());
       },
       [](const Call& c, const Json& r) {
         return outcome_line("[QUANT] stock backtest", c, r,
                             {{"code", c.text("code")}, {"run", field_value_or(r, "runId", "")}});
       },
       "[QUANT] stock backtest failed: {strategy_id}/{code} -> {e}"});
}

Operation quant_run_market_backtest() {
  return quant_operation(
      {"quant_run_market_backtest",
       {"strategy_id", {"options_json", "{}"}},
       [](const Call& c) {
         const Json options = payload(c, "options_json");
         return service(c)->run_market_backtest(c.text("strategy_id"), options, c.control());
       },
       [](const Call& c, const Json& r) {
         return outcome_line("[QUANT] market backtest", c, r,
                             {{"run", field_value_or(r, "runId", "")},
                              {"symbols", field_value_or(r, "symbolCount", "0")}});
       },
       "[QUANT] market backtest failed: {strategy_id} -> {e}"});
}

Operation quant_generate_signal() {
  return quant_operation(
      {"quant_generate_signal",
       {"strategy_id", "code", {"options_json", "{}"}},
       [](const Call& c) {
         const Json options = payload(c, "options_json");
         return service(c)->generate_signal(c.text("strategy_id"), c.text("code"), options);
       },
       [](const Call& c, const Json& r) {
         return outcome_line("[QUANT] signal", c, r,
                             {{"code", c.text("code")}, {"side", field_value_or(r, "side", "")}});
       },
       "[QUANT] signal failed: {strategy_id}/{code} -> {e}"});
}

Operation quant_scan_signals() {
  return quant_operation(
      {"quant_scan_signals",
       {"strategy_id", {"options_json", "{}"}},
       [](const Call& c) {
         const Json options = payload(c, "options_json");
         return service(c)->scan_signals(c.text("strategy_id"), options, c.control());
       },
       [](const Call& c, const Json& r) {
         return outcome_line("[QUANT] scan", c, r,
                             {{"signals", entry_count(r, "signals")},
                              {"observations", entry_count(r, "observations")},
                              {"hold", field_value_or(r, "holdCount", "0")},
                              {"scanned", field_value_or(r, "scanned", "0")}});
       },
       "[QUANT] scan failed: {strategy_id} -> {e}"});
}

Operation quant_optimize_strategy() {
  return quant_operation(
      {"quant_optimize_strategy",
       {"strategy_id", {"options_json", "{}"}},
       [](const Call& c) {
         const Json options = payload(c, "options_json");
         return service(c)->optimize_strategy_parameters(c.text("strategy_id"), options,
                                                        c.control());
       },
       [](const Call& c, const Json& r) {
         return outcome_line("[QUANT] optimize", c, r,
                             {{"trials", field_value_or(r, "trialCount", "0")},
                              {"best", nested_field_value(r, "best", "score", "")}});
       },
       "[QUANT] optimize failed: {strategy_id} -> {e}"});
}

Operation quant_validate_strategy() {
  return quant_operation(
      {"quant_validate_strategy",
       {"strategy_id", {"options_json", "{}"}},
       [](const Call& c) {
         const Json options = payload(c, "options_json");
         return service(c)->validate_strategy(c.text("strategy_id"), options, c.control());
       },
       [](const Call& c, const Json& r) {
         return outcome_line("[QUANT] validation", c, r,
                             {{"risk", nested_field_value(r, "overfitRisk", "level", "")}});
       },
       "[QUANT] validation failed: {strategy_id} -> {e}"});
}

Operation quant_get_signal_performance() {
  return quant_operation(
      {"quant_get_signal_performance",
       {{"strategy_id", ""}, {"options_json", "{}"}},
       [](const Call& c) {
         const Json options = payload(c, "options_json");
         return service(c)->signal_performance_summary(c.text("strategy_id"), options);
       },
       [](const Call& c, const Json& r) {
         const std::string strategy = c.text("strategy_id");
         return log_line("[QUANT] signal performance",
                         {{"ok", field_value(r, "ok")},
                          {"strategy", strategy.empty() ? "*" : strategy},
                          {"evaluated", field_value_or(r, "evaluatedCount", "0")}});
       },
       "[QUANT] signal performance failed: {strategy_id} -> {e}"});
}

Operation quant_create_paper_account() {
  return quant_operation(
      {"quant_create_paper_account",
       {"account_json"},
       [](const Call& c) {
         const Json document = payload(c, "account_json");
         return service(c)->create_paper_account(document);
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] paper account created",
                         {{"id", nested_field_value(r, "account", "id", "")}});
       },
       "[QUANT] paper account create failed: {e}"});
}

Operation quant_delete_paper_account() {
  return quant_operation(
      {"quant_delete_paper_account",
       {"account_id"},
       [](const Call& c) {
         return document_of([&] { return service(c)->delete_paper_account(c.text("account_id")); });
       },
       [](const Call& c, const Json&) {
         return log_line("[QUANT] deleted paper account", {{"id", c.text("account_id")}});
       },
       "[QUANT] paper account delete failed: {account_id} -> {e}"});
}

Operation quant_delete_paper_position() {
  return quant_operation(
      {"quant_delete_paper_position",
       {"account_id", "code"},
       [](const Call& c) {
         return document_of([&] {
           return service(c)->delete_paper_position(c.text("account_id"), c.text("code"));
         });
       },
       [](const Call& c, const Json&) {
         return log_line("[QUANT] deleted paper position",
                         {{"account", c.text("account_id")}, {"code", c.text("code")}});
       },
       "[QUANT] paper position delete failed: account={account_id} code={code} -> {e}"});
}

Operation quant_place_paper_order() {
  return quant_operation(
      {"quant_place_paper_order",
       {"order_json"},
       [](const Call& c) {
         const Json document = payload(c, "order_json");
         return service(c)->place_paper_order(document);
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] paper order placed", {{"id", field_value_or(r, "orderId", "")}});
       },
       "[QUANT] paper order failed: {e}"});
}

Operation quant_record_holding_event() {
  return quant_operation(
      {"quant_record_holding_event",
       {"event_json"},
       [](const Call& c) {
         const Json document = payload(c, "event_json");
         return service(c)->record_manual_holding_event(document);
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] manual holding event recorded",
                         {{"id", field_value_or(r, "eventId", "")}});
       },
       "[QUANT] manual holding event failed: {e}"});
}

Operation quant_update_holding_cash() {
  return quant_operation(
      {"quant_update_holding_cash",
       {"cash_json"},
       [](const Call& c) {
         const Json document = payload(c, "cash_json");
         return service(c)->update_manual_portfolio_cash(member_or_null(document, "portfolioId"),
                                                        member_or_null(document, "cash"));
       },
       [](const Call&, const Json& r) {
         return log_line("[QUANT] manual holding cash updated",
                         {{"portfolio", field_value_or(r, "portfolioId", "")}});
       },
       "[QUANT] manual holding cash update failed: {e}"});
}

Operation quant_delete_holding_position() {
  return quant_operation(
      {"quant_delete_holding_position",
       {"portfolio_id", "code"},
       [](const Call& c) {
         return document_of([&] {
           return service(c)->delete_manual_position(c.text("portfolio_id"), c.text("code"));
         });
       },
       [](const Call& c, const Json&) {
         return log_line("[QUANT] deleted manual holding position",
                         {{"portfolio", c.text("portfolio_id")}, {"code", c.text("code")}});
       },
       "[QUANT] manual holding position delete failed: portfolio={portfolio_id} code={code} -> "
       "{e}"});
}

Operation quant_delete_holding_portfolio() {
  return quant_operation(
      {"quant_delete_holding_portfolio",
       {"portfolio_id"},
       [](const Call& c) {
         return document_of(
             [&] { return service(c)->delete_manual_portfolio(c.text("portfolio_id")); });
       },
       [](const Call& c, const Json&) {
         return log_line("[QUANT] deleted holding portfolio", {{"id", c.text("portfolio_id")}});
       },
       "[QUANT] manual holding portfolio delete failed: {portfolio_id} -> {e}"});
}

// The service is created first when needed; its failure is the operation's failure too.
Operation quant_open_data_dir() {
  return {"quant_open_data_dir", {}, Answer::Kind::boolean, FailureForm::boolean_false,
          [](const Call& c) {
            return show_folder(
                c, [&] { return service(c)->root(); }, true, "[QUANT] open data dir failed: ");
          }};
}

}  // namespace quorvane::api::operations
