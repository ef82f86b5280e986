// The quant operations: parse the page's arguments, call the shared QuantLocalService, answer its
// document and write one "[QUANT]" line.
#include <type_traits>

#include "api/arguments.h"
#include "api/failure_answers.h"
#include "api/folder_opener.h"
#include "api/quant_log_fields.h"
#include "api/quant_payload.h"
#include "api/quant_service_singleton.h"
#include "common/log.h"

namespace quorvane::api {

namespace {

using Service = quant::QuantLocalService;

struct QuantOperation {
  const char* name;
  Json (*run)(const HostContext&, const Args&);
  std::string (*success_line)(const Args&, const Json&);  // nullptr: no line
  std::string (*failure_prefix)(const Args&);             // the failure's message follows
  const char* empty_list_on_failure = nullptr;            // a key the failure answers as []
};

std::shared_ptr<Service> service(const HostContext& c) { return get_quant_service(c); }
std::string text(const Args& a, std::size_t i) { return text_argument(a[i]); }
Json parsed(const Args& a, std::size_t i) { return parse_quant_payload(a[i]); }
Json parsed_list(const Args& a, std::size_t i) { return parse_quant_payload(a[i], Json::array()); }

// Service operations that answer nothing count as {"ok":true}.
template <class Call>
Json document_of(Call&& call) {
  if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
    call();
    return Json{{"ok", true}};
  } else {
    return call();
  }
}

Json updated_cash(const HostContext& c, const Args& a) {
  const Json payload = parsed(a, 0);
  return service(c)->update_manual_portfolio_cash(member_or_null(payload, "portfolioId"),
                                                  member_or_null(payload, "cash"));
}

const QuantOperation kQuantOperations[] = {
    {"quant_get_overview", [](const HostContext& c, const Args&) { return service(c)->overview(); },
     nullptr, [](const Args&) -> std::string { return "[QUANT] overview failed: "; }},
    {"quant_get_data_health",
     [](const HostContext& c, const Args&) { return service(c)->data_health_summary(); }, nullptr,
     [](const Args&) -> std::string { return "[QUANT] data health failed: "; }},
    {"quant_import_stock_bars",
     [](const HostContext& c, const Args& a) {
       const Json bars = parsed_list(a, 2);
       return service(c)->import_daily_bars(text(a, 0), text(a, 1), bars, text(a, 3), text(a, 4));
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] imported bars",
                       {{"code", field_value(r, "code")}, {"rows", field_value(r, "importedRows")},
                        {"invalid", field_value(r, "invalidRows")},
                        {"dataset", field_value(r, "datasetVersion")}});
     },
     [](const Args& a) { return "[QUANT] import bars failed: " + text(a, 0) + " -> "; }},
    {"quant_delete_stock_bars",
     [](const HostContext& c, const Args& a) {
       return service(c)->delete_stock_bars(text(a, 0), text(a, 1));
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] deleted bars",
                       {{"code", field_value(r, "code")}, {"rows", field_value(r, "removedRows")},
                        {"dataset", field_value(r, "datasetVersion")}});
     },
     [](const Args& a) { return "[QUANT] delete bars failed: " + text(a, 0) + " -> "; }},
    {"quant_import_many_stock_bars",
     [](const HostContext& c, const Args& a) {
       if (a[0].is_string() && starts_json_list(a[0].get_ref<const std::string&>())) {
         // Read item by item while writing, never as one whole document.
         return service(c)->import_many_daily_bars_text(a[0].get_ref<const std::string&>(),
                                                        text(a, 1), text(a, 2));
       }
       const Json batch = parsed_list(a, 0);
       return service(c)->import_many_daily_bars(batch, text(a, 1), text(a, 2));
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] batch imported", {{"stocks", field_value(r, "importedStocks")},
                                                  {"rows", field_value(r, "importedRows")},
                                                  {"failed", field_value(r, "failedStocks")},
                                                  {"dataset", field_value(r, "datasetVersion")}});
     },
     [](const Args&) -> std::string { return "[QUANT] batch import bars failed: "; }},
    {"quant_get_stock_bars",
     [](const HostContext& c, const Args& a) {
       return service(c)->stock_bar_detail(text(a, 0), a[1], text(a, 2));
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] stock bars detail",
                       {{"code", field_value(r, "code")}, {"rows", field_value(r, "returnedRows")},
                        {"quality", nested_field_value(r, "quality", "status", "")}});
     },
     [](const Args& a) { return "[QUANT] stock bars detail failed: " + text(a, 0) + " -> "; }},
    {"quant_list_strategies",
     [](const HostContext& c, const Args&) {
       return Json{{"ok", true}, {"strategies", service(c)->list_strategies()}};
     },
     nullptr, [](const Args&) -> std::string { return "[QUANT] list strategies failed: "; },
     "strategies"},
    {"quant_save_strategy",
     [](const HostContext& c, const Args& a) {
       const Json document = parsed(a, 0);
       return Json{{"ok", true}, {"strategy", service(c)->save_strategy(document)}};
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] saved strategy",
                       {{"id", nested_field_value(r, "strategy", "id", "None")},
                        {"version", nested_field_value(r, "strategy", "currentVersion", "None")}});
     },
     [](const Args&) -> std::string { return "[QUANT] save strategy failed: "; }},
    {"quant_delete_strategy",
     [](const HostContext& c, const Args& a) {
       return document_of([&] { return service(c)->delete_strategy(text(a, 0)); });
     },
     [](const Args& a, const Json&) {
       return log_line("[QUANT] deleted strategy", {{"id", text(a, 0)}});
     },
     [](const Args& a) { return "[QUANT] delete strategy failed: " + text(a, 0) + " -> "; }},
    {"quant_run_stock_backtest",
     [](const HostContext& c, const Args& a) {
       const Json options = parsed(a, 2);
       return service(c)->run_stock_backtest(text(a, 0), text(a, 1), options);
     },
     [](const Args& a, const Json& r) {
       return log_line("[QUANT] stock backtest",
                       {{"ok", field_value(r, "ok")}, {"strategy", text(a, 0)},
                        {"code", text(a, 1)}, {"run", field_value_or(r, "runId", "")}});
     },
     [](const Args& a) {
       return "[QUANT] stock backtest failed: " + text(a, 0) + "/" + text(a, 1) + " -> ";
     }},
    {"quant_run_market_backtest",
     [](const HostContext& c, const Args& a) {
       const Json options = parsed(a, 1);
       return service(c)->run_market_backtest(text(a, 0), options);
     },
     [](const Args& a, const Json& r) {
       return log_line("[QUANT] market backtest",
                       {{"ok", field_value(r, "ok")}, {"strategy", text(a, 0)},
                        {"run", field_value_or(r, "runId", "")},
                        {"symbols", field_value_or(r, "symbolCount", "0")}});
     },
     [](const Args& a) { return "[QUANT] market backtest failed: " + text(a, 0) + " -> "; }},
    {"quant_generate_signal",
     [](const HostContext& c, const Args& a) {
       const Json options = parsed(a, 2);
       return service(c)->generate_signal(text(a, 0), text(a, 1), options);
     },
     [](const Args& a, const Json& r) {
       return log_line("[QUANT] signal", {{"ok", field_value(r, "ok")}, {"strategy", text(a, 0)},
                                          {"code", text(a, 1)},
                                          {"side", field_value_or(r, "side", "")}});
     },
     [](const Args& a) {
       return "[QUANT] signal failed: " + text(a, 0) + "/" + text(a, 1) + " -> ";
     }},
    {"quant_scan_signals",
     [](const HostContext& c, const Args& a) {
       const Json options = parsed(a, 1);
       return service(c)->scan_signals(text(a, 0), options);
     },
     [](const Args& a, const Json& r) {
       return log_line("[QUANT] scan", {{"ok", field_value(r, "ok")},
                                        {"strategy", text(a, 0)},
                                        {"signals", entry_count(r, "signals")},
                                        {"observations", entry_count(r, "observations")},
                                        {"hold", field_value_or(r, "holdCount", "0")},
                                        {"scanned", field_value_or(r, "scanned", "0")}});
     },
     [](const Args& a) { return "[QUANT] scan failed: " + text(a, 0) + " -> "; }},
    {"quant_optimize_strategy",
     [](const HostContext& c, const Args& a) {
       const Json options = parsed(a, 1);
       return service(c)->optimize_strategy_parameters(text(a, 0), options);
     },
     [](const Args& a, const Json& r) {
       return log_line("[QUANT] optimize",
                       {{"ok", field_value(r, "ok")}, {"strategy", text(a, 0)},
                        {"trials", field_value_or(r, "trialCount", "0")},
                        {"best", nested_field_value(r, "best", "score", "")}});
     },
     [](const Args& a) { return "[QUANT] optimize failed: " + text(a, 0) + " -> "; }},
    {"quant_validate_strategy",
     [](const HostContext& c, const Args& a) {
       const Json options = parsed(a, 1);
       return service(c)->validate_strategy(text(a, 0), options);
     },
     [](const Args& a, const Json& r) {
       return log_line("[QUANT] validation",
                       {{"ok", field_value(r, "ok")}, {"strategy", text(a, 0)},
                        {"risk", nested_field_value(r, "overfitRisk", "level", "")}});
     },
     [](const Args& a) { return "[QUANT] validation failed: " + text(a, 0) + " -> "; }},
    {"quant_get_signal_performance",
     [](const HostContext& c, const Args& a) {
       const Json options = parsed(a, 1);
       return service(c)->signal_performance_summary(text(a, 0), options);
     },
     [](const Args& a, const Json& r) {
       const std::string strategy = text(a, 0);
       return log_line("[QUANT] signal performance",
                       {{"ok", field_value(r, "ok")}, {"strategy", strategy.empty() ? "*" : strategy},
                        {"evaluated", field_value_or(r, "evaluatedCount", "0")}});
     },
     [](const Args& a) { return "[QUANT] signal performance failed: " + text(a, 0) + " -> "; }},
    {"quant_create_paper_account",
     [](const HostContext& c, const Args& a) {
       const Json document = parsed(a, 0);
       return service(c)->create_paper_account(document);
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] paper account created",
                       {{"id", nested_field_value(r, "account", "id", "")}});
     },
     [](const Args&) -> std::string { return "[QUANT] paper account create failed: "; }},
    {"quant_delete_paper_account",
     [](const HostContext& c, const Args& a) {
       return document_of([&] { return service(c)->delete_paper_account(text(a, 0)); });
     },
     [](const Args& a, const Json&) {
       return log_line("[QUANT] deleted paper account", {{"id", text(a, 0)}});
     },
     [](const Args& a) { return "[QUANT] paper account delete failed: " + text(a, 0) + " -> "; }},
    {"quant_delete_paper_position",
     [](const HostContext& c, const Args& a) {
       return document_of(
           [&] { return service(c)->delete_paper_position(text(a, 0), text(a, 1)); });
     },
     [](const Args& a, const Json&) {
       return log_line("[QUANT] deleted paper position",
                       {{"account", text(a, 0)}, {"code", text(a, 1)}});
     },
     [](const Args& a) {
       return "[QUANT] paper position delete failed: account=" + text(a, 0) +
              " code=" + text(a, 1) + " -> ";
     }},
    {"quant_place_paper_order",
     [](const HostContext& c, const Args& a) {
       const Json document = parsed(a, 0);
       return service(c)->place_paper_order(document);
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] paper order placed", {{"id", field_value_or(r, "orderId", "")}});
     },
     [](const Args&) -> std::string { return "[QUANT] paper order failed: "; }},
    {"quant_record_holding_event",
     [](const HostContext& c, const Args& a) {
       const Json document = parsed(a, 0);
       return service(c)->record_manual_holding_event(document);
     },
     [](const Args&, const Json& r) {
       return log_line("[QUANT] manual holding event recorded",
                       {{"id", field_value_or(r, "eventId", "")}});
     },
     [](const Args&) -> std::string { return "[QUANT] manual holding event failed: "; }},
    {"quant_update_holding_cash", updated_cash,
     [](const Args&, const Json& r) {
       return log_line("[QUANT] manual holding cash updated",
                       {{"portfolio", field_value_or(r, "portfolioId", "")}});
     },
     [](const Args&) -> std::string { return "[QUANT] manual holding cash update failed: "; }},
    {"quant_delete_holding_position",
     [](const HostContext& c, const Args& a) {
       return document_of(
           [&] { return service(c)->delete_manual_position(text(a, 0), text(a, 1)); });
     },
     [](const Args& a, const Json&) {
       return log_line("[QUANT] deleted manual holding position",
                       {{"portfolio", text(a, 0)}, {"code", text(a, 1)}});
     },
     [](const Args& a) {
       return "[QUANT] manual holding position delete failed: portfolio=" + text(a, 0) +
              " code=" + text(a, 1) + " -> ";
     }},
    {"quant_delete_holding_portfolio",
     [](const HostContext& c, const Args& a) {
       return document_of([&] { return service(c)->delete_manual_portfolio(text(a, 0)); });
     },
     [](const Args& a, const Json&) {
       return log_line("[QUANT] deleted holding portfolio", {{"id", text(a, 0)}});
     },
     [](const Args& a) {
       return "[QUANT] manual holding portfolio delete failed: " + text(a, 0) + " -> ";
     }},
};

// list_strategies' failure also carries the empty list the page expects.
Json failure_document(const QuantOperation& op, std::string_view message) {
  Json envelope = error_envelope(message);
  if (op.empty_list_on_failure != nullptr) envelope[op.empty_list_on_failure] = Json::array();
  return envelope;
}

Answer run_quant_operation(const QuantOperation& op, const HostContext& c, const Args& a) {
  Json answer;
  try {
    answer = op.run(c, a);
  } catch (const std::exception& e) {
    log::warning(op.failure_prefix(a) + e.what());
    return Answer::json(failure_document(op, e.what()));
  }
  if (op.success_line != nullptr) log::info(op.success_line(a, answer));
  return Answer::json(answer);
}

Answer open_quant_data_dir(const HostContext& c, const Args&) {
  try {
    const std::filesystem::path root = service(c)->root();
    std::filesystem::create_directories(root);
    return Answer::boolean(launch_file_manager(root));
  } catch (const std::exception& e) {
    log::warning(std::string("[QUANT] open data dir failed: ") + e.what());
    return Answer::boolean(false);
  }
}

}  // namespace

void register_quant_operations(HandlerMap& handlers) {
  for (const QuantOperation& op : kQuantOperations) {
    handlers[op.name] = [&op](const HostContext& c, const Args& a) {
      return run_quant_operation(op, c, a);
    };
  }
  handlers["quant_open_data_dir"] = open_quant_data_dir;
}

}  // namespace quorvane::api
