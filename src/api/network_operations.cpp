// The update check and the market-data proxy.
#include "api/operations.h"
#include "app/app_identity.h"
#include "common/log.h"
#include "common/numbers.h"
#include "net/market_data_proxy.h"
#include "net/update_check.h"
#include "stores/ui_settings.h"

namespace quorvane::api::operations {

namespace {

net::UpdateSettings update_settings(const Call& call) {
  return {call.context().update_base_url, std::string(app::kAppVersion), call.context().pause};
}

Json checked_update(const Call& call) {
  const net::UpdateSettings settings = update_settings(call);
  const Json answer = net::request_update_info(*call.context().platform, settings);
  const Json ui = stores::read_ui_settings(call.paths().ui_settings_file);
  return net::normalize_update_check_result(
      answer, settings, submitted_text(member_or_null(ui, "ignoredUpdateVersion")));
}

}  // namespace

Operation check_for_update() {
  return {"check_for_update", {}, Answer::Kind::json_text, FailureForm::error_envelope,
          [](const Call& call) {
            return enveloped(
                call, "[UPDATE] check failed: {e}",
                [&] {
                  Json result = checked_update(call);
                  log::info("[UPDATE] check ok=" + text_form(member_or_null(result, "ok")) +
                            " current=" + text_or(member_or_null(result, "currentVersion"), "") +
                            " latest=" + text_or(member_or_null(result, "latestVersion"), "") +
                            " available=" +
                            text_form(member_or_null(result, "updateAvailable")));
                  return result;
                },
                {{"currentVersion", std::string(app::kAppVersion)}});
          }};
}

// Only the guarded address is handed to the desktop's browser; nothing is downloaded here.
Operation open_update_download() {
  return {"open_update_download", {{"download_url", ""}}, Answer::Kind::json_text,
          FailureForm::error_envelope, [](const Call& call) {
            return enveloped(call, "[UPDATE] open download failed: {e}", [&] {
              const std::string url = net::safe_update_download_url(
                  call.value("download_url"), call.context().update_base_url);
              const bool opened = call.context().platform->open_with_desktop(url);
              log::info(std::string("[UPDATE] open download opened=") +
                        (opened ? "True" : "False") + " url=" + url);
              return Json{{"ok", opened}, {"downloadUrl", url}};
            });
          }};
}

Operation ignore_update_version() {
  return {"ignore_update_version", {"version"}, Answer::Kind::json_text,
          FailureForm::error_envelope, [](const Call& call) {
            return enveloped(call, "[UPDATE] ignore failed: {e}", [&] {
              const std::string version = net::normalize_app_version(call.value("version"));
              const std::filesystem::path& file = call.paths().ui_settings_file;
              Json settings = stores::read_ui_settings(file);
              if (!settings.is_object()) settings = Json::object();
              settings["ignoredUpdateVersion"] = version;
              stores::write_ui_settings(file, settings);
              log::info("[UPDATE] ignored version=" + version);
              return Json{{"ok", true}, {"ignoredUpdateVersion", version}};
            });
          }};
}

// The only way page scripts reach the network: the guarded proxy.
Operation http_get() {
  return {"http_get",
          {"url", {"quiet", false}, {"timeout_seconds", nullptr}, {"max_attempts", nullptr}},
          Answer::Kind::plain_text,
          FailureForm::proxy_error,
          [](const Call& call) {
            const HostContext& c = call.context();
            const net::MarketDataProxy proxy(c.platform, c.proxy, c.pause);
            try {
              return Answer::plain(proxy.get(call.value("url"), truthy(call.value("quiet")),
                                             call.value("timeout_seconds"),
                                             call.value("max_attempts")));
            } catch (const std::exception& e) {
              return failure_answer(FailureForm::proxy_error, e.what());
            }
          }};
}

}  // namespace quorvane::api::operations
