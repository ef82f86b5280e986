// The operations the host answers itself: page log forwarding, paths, version, folders.
#include <fmt/format.h>

#include "api/app_identity.h"
#include "api/arguments.h"
#include "api/folder_opener.h"
#include "api/host_context.h"
#include "api/host_operation.h"
#include "common/log.h"
#include "common/text.h"

namespace quorvane::api {

namespace {

constexpr std::size_t kJsLogMaxChars = 2000;

struct FolderOperation {
  const char* name;
  std::filesystem::path HostContext::*folder;
  bool create_folder;
  const char* failure_prefix;  // followed by the failure's message
};

// open_log_dir does not create: the log folder exists from start.
constexpr FolderOperation kFolderOperations[] = {
    {"open_export_dir", &HostContext::export_dir, true, "[EXPORT] open export dir failed: "},
    {"open_etf_data_dir", &HostContext::etf_data_dir, true, "[ETF] open data dir failed: "},
    {"open_market_snapshot_dir", &HostContext::market_snapshot_dir, true,
     "[SNAPSHOT] open market snapshot dir failed: "},
    {"open_log_dir", &HostContext::log_dir, false, "打开日志目录失败: "},
};

log::Level js_log_level(const Json& level) {
  const std::string name = ascii_upper(text_argument(level));
  if (name == "ERROR") return log::Level::error;
  if (name == "WARN") return log::Level::warning;
  return log::Level::info;
}

Answer js_log(const HostContext&, const Args& args) {
  const std::string message = utf8_cut(text_argument(args[1]), kJsLogMaxChars);
  log::write(js_log_level(args[0]), "[JS] " + message);
  return Answer::nothing();
}

Answer open_folder(const HostContext& context, const FolderOperation& operation) {
  try {
    const std::filesystem::path& folder = context.*operation.folder;
    if (operation.create_folder) std::filesystem::create_directories(folder);
    return Answer::boolean(launch_file_manager(folder));
  } catch (const std::exception& e) {
    log::warning(std::string(operation.failure_prefix) + e.what());
    return Answer::boolean(false);
  }
}

}  // namespace

void register_host_operations(HandlerMap& handlers) {
  handlers["js_log"] = js_log;
  handlers["get_log_path"] = [](const HostContext& c, const Args&) {
    return Answer::plain(c.log_file.string());
  };
  handlers["get_app_version"] = [](const HostContext&, const Args&) {
    return Answer::plain(std::string(kAppVersion));
  };
  handlers["get_data_dir"] = [](const HostContext& c, const Args&) {
    return Answer::plain(c.data_dir.string());
  };
  for (const FolderOperation& operation : kFolderOperations) {
    handlers[operation.name] = [&operation](const HostContext& c, const Args&) {
      return open_folder(c, operation);
    };
  }
}

}  // namespace quorvane::api
