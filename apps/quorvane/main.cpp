// The desktop program. With --quant-plugin-worker (anywhere on the command line) it is the plugin
// worker and nothing else runs; otherwise the desktop start-up, then the window (or, in a build
// without the window, the host overview). With --automation a WebDriver service drives the window.
#include <cstdio>

#include "api/quorvane_api.h"
#include "net/proxy_endpoints.h"
#include "app/startup.h"
#include "app/thread_setting.h"
#include "platform/system_platform.h"
#include "plugin/python_plugin_worker_session.h"
#include "plugin/worker_runtime.h"
#include "script/python_script_engine.h"
#if QUORVANE_WITH_WINDOW
#include "app/app_dir.h"
#include "desktop/automation.h"
#include "desktop/automation_network.h"
#include "desktop/main_window.h"
#include "desktop/page_preparation.h"
#endif

namespace {

#if QUORVANE_WITH_WINDOW
int show_host(const quorvane::api::QuorvaneAPI& host, int argc, char** argv) {
  using namespace quorvane;
  desktop::WindowOptions options;
  options.resource_dir = desktop::default_resource_dir(app::current_app_location().executable);
  options.automation = desktop::wants_automation(argc, argv);
  if (options.automation) options.scripted_file_choice = desktop::automation_dialog_answer;
  return desktop::run_window(host, options);
}
#else
// Without the window: what the host offers, one operation per line.
int show_host(const quorvane::api::QuorvaneAPI& api, int, char**) {
  std::printf("数据目录: %s\n", api.context().paths.data_dir.c_str());
  std::printf("日志文件: %s\n", api.context().paths.log_file.c_str());
  std::printf("Host operations:\n");
  for (const auto& operation : quorvane::api::operation_list()) {
    std::printf("  %s\n", quorvane::api::describe_operation(operation).c_str());
  }
  return 0;
}
#endif

// The HTTP client of the run: the shipped one, or in automation mode the test's mapping of the
// allow-listed names to its own server.
std::shared_ptr<quorvane::platform::Platform> run_platform([[maybe_unused]] int argc,
                                                           [[maybe_unused]] char** argv) {
  using namespace quorvane;
#if QUORVANE_WITH_WINDOW
  std::vector<std::string> hosts;
  for (const net::ProxyEndpoint& row : net::shipped_proxy_settings().endpoints) hosts.push_back(row.host);
  return platform::make_system_platform(
      desktop::http_client_options(desktop::wants_automation(argc, argv), hosts));
#else
  return platform::make_system_platform();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  if (app::wants_plugin_worker(argc, argv)) return plugin::run_plugin_worker_main();
  try {
    app::AppPaths paths = app::start_desktop();
    api::HostContext context{std::move(paths), run_platform(argc, argv)};
    context.script_engine = std::make_shared<script::PythonScriptEngine>();
    context.plugin_runner = std::make_shared<plugin::WorkerPluginRunner>(context.platform);
    context.thread_count = app::configured_thread_count();
    const api::QuorvaneAPI host(std::move(context));
    const int status = show_host(host, argc, argv);
    app::log_end_of_run();
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return 1;
  }
}
