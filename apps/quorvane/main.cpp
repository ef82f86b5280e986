// The desktop program. With --quant-plugin-worker (anywhere on the command line) it is the plugin
// worker and nothing else runs; otherwise the desktop start-up, then the host overview.
#include <cstdio>

#include "api/quorvane_api.h"
#include "app/startup.h"
#include "platform/system_platform.h"

namespace {

// Until the window exists: what the host offers, one operation per line.
void print_host_overview(const quorvane::api::QuorvaneAPI& api) {
  std::printf("数据目录: %s\n", api.context().paths.data_dir.c_str());
  std::printf("日志文件: %s\n", api.context().paths.log_file.c_str());
  std::printf("Host operations:\n");
  for (const auto& operation : quorvane::api::operation_list()) {
    std::printf("  %s\n", quorvane::api::describe_operation(operation).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  if (app::wants_plugin_worker(argc, argv)) return app::run_plugin_worker();
  try {
    const api::QuorvaneAPI host({app::start_desktop(), platform::make_system_platform()});
    print_host_overview(host);
    app::log_end_of_run();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return 1;
  }
}
