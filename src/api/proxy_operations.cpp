// The market-data proxy. Not part of this build yet: http_get answers its error object.
#include "api/failure_answers.h"
#include "api/log_values.h"
#include "common/log.h"

namespace quorvane::api {

namespace {
constexpr std::string_view kProxyUnavailable = "market-data proxy is not available in this build";
}

void register_proxy_operations(HandlerMap& handlers) {
  handlers["http_get"] = [](const HostContext&, const Args& args) {
    log::warning("[HTTP] FAIL: " + short_log_value(args[0]) + " -> " +
                 std::string(kProxyUnavailable));
    return failure_answer(FailureForm::proxy_error, kProxyUnavailable);
  };
}

}  // namespace quorvane::api
