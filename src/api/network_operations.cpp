// The update check and the market-data proxy. Not part of this build yet: each operation answers
// its failure form with a clear message.
#include "api/operations.h"
#include "app/app_identity.h"
#include "common/log.h"
#include "common/numbers.h"

namespace quorvane::api::operations {

namespace {

constexpr std::string_view kUpdateUnavailable = "update check is not available in this build";
constexpr std::string_view kProxyUnavailable = "market-data proxy is not available in this build";

Operation update_unavailable(const char* name, std::vector<Parameter> parameters,
                             std::string_view failure_line, bool with_version) {
  return {name, std::move(parameters), Answer::Kind::json_text, FailureForm::error_envelope,
          [=](const Call&) {
            log::warning(std::string(failure_line) + std::string(kUpdateUnavailable));
            Json envelope = error_envelope(kUpdateUnavailable);
            if (with_version) envelope["currentVersion"] = std::string(app::kAppVersion);
            return Answer::json(envelope);
          }};
}

}  // namespace

Operation check_for_update() {
  return update_unavailable("check_for_update", {}, "[UPDATE] check failed: ", true);
}

Operation open_update_download() {
  return update_unavailable("open_update_download", {{"download_url", ""}},
                            "[UPDATE] open download failed: ", false);
}

Operation ignore_update_version() {
  return update_unavailable("ignore_update_version", {"version"}, "[UPDATE] ignore failed: ",
                            false);
}

Operation http_get() {
  return {"http_get",
          {"url", {"quiet", false}, {"timeout_seconds", nullptr}, {"max_attempts", nullptr}},
          Answer::Kind::plain_text,
          FailureForm::proxy_error,
          [](const Call& call) {
            log::warning("[HTTP] FAIL: " + short_log_value(call.value("url")) + " -> " +
                         std::string(kProxyUnavailable));
            return failure_answer(FailureForm::proxy_error, kProxyUnavailable);
          }};
}

}  // namespace quorvane::api::operations
