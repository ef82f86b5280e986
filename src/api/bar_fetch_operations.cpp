// Daily bars fetched from the K-line providers, and the data folder's health at a glance.
#include "api/bar_fetch.h"
#include "api/log_lines.h"
#include "api/operations.h"
#include "api/quant_service.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/storage_health.h"

namespace quorvane::api::operations {

namespace {

std::string fetched_line(const Json& answer) {
  return log_line("[QUANT] fetched stock bars",
                  {{"codes", field_value(answer, "requestedCodes")},
                   {"imported", field_value(answer, "importedCodes")},
                   {"rows", field_value(answer, "importedRows")},
                   {"failed", std::to_string(answer["failedCodes"].size())},
                   {"cancelled", field_value(answer, "cancelled")},
                   {"dataset", field_value(answer, "datasetVersion")}});
}

}  // namespace

Operation quant_fetch_stock_bars() {
  return {"quant_fetch_stock_bars", {{"request_json", "{}"}}, Answer::Kind::json_text,
          FailureForm::error_envelope, [](const Call& call) {
            return enveloped(call, "[QUANT] fetch stock bars failed: {e}", [&] {
              Json errors = Json::array();
              const BarFetchOptions options =
                  read_bar_fetch_options(parse_quant_payload(call.value("request_json")), errors);
              Json answer = bar_fetch_document(
                  fetch_stock_bars(options, std::move(errors), call.context(), call.control()));
              log::info(fetched_line(answer));
              answer["overview"] = get_quant_service(call.context())->overview();
              return answer;
            });
          }};
}

Operation quant_get_storage_health() {
  return {"quant_get_storage_health", {}, Answer::Kind::json_text, FailureForm::error_envelope,
          [](const Call& call) {
            return enveloped(call, "[QUANT] storage health failed: {e}", [&] {
              return get_quant_service(call.context())->storage_health();
            });
          }};
}

}  // namespace quorvane::api::operations
