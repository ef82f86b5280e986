// Update check operations. The update check is not part of this build yet: each operation answers
// its failure form with a clear message.
#include "api/app_identity.h"
#include "api/failure_answers.h"
#include "common/log.h"

namespace quorvane::api {

namespace {

constexpr std::string_view kUpdateUnavailable = "update check is not available in this build";

Answer update_unavailable(std::string_view failure_line, bool with_version) {
  log::warning(std::string(failure_line) + std::string(kUpdateUnavailable));
  Json envelope = error_envelope(kUpdateUnavailable);
  if (with_version) envelope["currentVersion"] = std::string(kAppVersion);
  return Answer::json(envelope);
}

}  // namespace

void register_update_operations(HandlerMap& handlers) {
  handlers["check_for_update"] = [](const HostContext&, const Args&) {
    return update_unavailable("[UPDATE] check failed: ", true);
  };
  handlers["open_update_download"] = [](const HostContext&, const Args&) {
    return update_unavailable("[UPDATE] open download failed: ", false);
  };
  handlers["ignore_update_version"] = [](const HostContext&, const Args&) {
    return update_unavailable("[UPDATE] ignore failed: ", false);
  };
}

}  // namespace quorvane::api
