// The desktop program. With --quant-plugin-worker (anywhere on the command line) it is the plugin
// worker and nothing else runs; otherwise the desktop start-up, then the window (or, in a build
// without the window, the host overview).
#include <cstdio>

#include "api/operation_table.h"
#include "api/quorvane_api.h"
#include "common/error.h"
#include "shell/process_role.h"
#include "shell/startup.h"
#if QUORVANE_WITH_WINDOW
#include "desktop/main_window.h"
#include "desktop/page_preparation.h"
#include "shell/app_location.h"
#endif

namespace {

#if QUORVANE_WITH_WINDOW
int show_host(const quorvane::api::QuorvaneAPI& host) {
  using namespace quorvane;
  desktop::WindowOptions options;
  options.resource_dir = desktop::default_resource_dir(shell::current_app_location().executable);
  return desktop::run_window(host, options);
}
#else
// Without the window: what the host offers, one operation per line.
int show_host(const quorvane::api::QuorvaneAPI& api) {
  std::printf("数据目录: %s\n", api.context().data_dir.c_str());
  std::printf("日志文件: %s\n", api.context().log_file.c_str());
  std::printf("Host operations:\n");
  for (const auto& operation : quorvane::api::operation_table()) {
    std::printf("  %s\n", quorvane::api::describe_operation(operation).c_str());
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  if (shell::wants_plugin_worker(argc, argv)) return shell::run_plugin_worker();
  try {
    const api::QuorvaneAPI host(shell::start_desktop());
    const int status = show_host(host);
    shell::log_end_of_run();
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return 1;
  }
}
