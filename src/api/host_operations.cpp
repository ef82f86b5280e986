// The operations the host answers itself: page log forwarding, paths, version, folders.
#include "api/operations.h"
#include "app/app_identity.h"
#include "common/log.h"
#include "common/text.h"

namespace quorvane::api::operations {

namespace {

using K = Answer::Kind;
using F = FailureForm;

constexpr std::size_t kJsLogMaxChars = 2000;

log::Level js_log_level(const std::string& level) {
  const std::string name = ascii_upper(level);
  if (name == "ERROR") return log::Level::error;
  if (name == "WARN") return log::Level::warning;
  return log::Level::info;
}

// A plain-text answer read from the run's paths.
Operation path_getter(const char* name, std::filesystem::path app::AppPaths::*path) {
  return {name, {}, K::plain_text, F::none,
          [path](const Call& call) { return Answer::plain((call.paths().*path).string()); }};
}

Operation folder_opener(const char* name, std::filesystem::path app::AppPaths::*folder,
                        bool create_folder, const char* failure_prefix) {
  return {name, {}, K::boolean, F::boolean_false, [=](const Call& call) {
            return show_folder(
                call, [&] { return call.paths().*folder; }, create_folder, failure_prefix);
          }};
}

}  // namespace

Answer show_folder(const Call& call, const std::function<std::filesystem::path()>& folder,
                   bool create_folder, std::string_view failure_prefix) {
  try {
    const std::filesystem::path path = folder();
    if (create_folder) std::filesystem::create_directories(path);
    return Answer::boolean(call.context().platform->open_with_desktop(path.string()));
  } catch (const std::exception& e) {
    log::warning(std::string(failure_prefix) + e.what());
    return Answer::boolean(false);
  }
}

Operation js_log() {
  return {"js_log", {"level", "message"}, K::none, F::none, [](const Call& call) {
            const std::string message = utf8_cut(call.text("message"), kJsLogMaxChars);
            log::write(js_log_level(call.text("level")), "[JS] " + message);
            return Answer::nothing();
          }};
}

Operation get_log_path() { return path_getter("get_log_path", &app::AppPaths::log_file); }

Operation get_app_version() {
  return {"get_app_version", {}, K::plain_text, F::none,
          [](const Call&) { return Answer::plain(std::string(app::kAppVersion)); }};
}

Operation get_data_dir() { return path_getter("get_data_dir", &app::AppPaths::data_dir); }

Operation open_export_dir() {
  return folder_opener("open_export_dir", &app::AppPaths::export_dir, true,
                       "[EXPORT] open export dir failed: ");
}

Operation open_etf_data_dir() {
  return folder_opener("open_etf_data_dir", &app::AppPaths::etf_data_dir, true,
                       "[ETF] open data dir failed: ");
}

Operation open_market_snapshot_dir() {
  return folder_opener("open_market_snapshot_dir", &app::AppPaths::market_snapshot_dir, true,
                       "[SNAPSHOT] open market snapshot dir failed: ");
}

// The log folder exists from start: it is not created here.
Operation open_log_dir() {
  return folder_opener("open_log_dir", &app::AppPaths::log_dir, false, "打开日志目录失败: ");
}

}  // namespace quorvane::api::operations
