// The desktop program's start-up and window with a chosen start page, for the end-to-end tests.
// Usage: quorvane-desktop-e2e [--start-page NAME] [--resources DIR]
//   --start-page NAME  show data_dir/NAME instead of the prepared start page
//   --resources DIR    take the pages from DIR instead of the checkout's resources/pages
#include <cstdio>
#include <string_view>

#include "api/quorvane_api.h"
#include "desktop/main_window.h"
#include "desktop/page_preparation.h"
#include "app/app_dir.h"
#include "app/startup.h"
#include "platform/system_platform.h"

int main(int argc, char** argv) {
  using namespace quorvane;
  desktop::WindowOptions options;
  options.resource_dir = desktop::default_resource_dir(app::current_app_location().executable);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--start-page") options.start_page_override = argv[i + 1];
    if (flag == "--resources") options.resource_dir = argv[i + 1];
  }
  try {
    const api::QuorvaneAPI host({app::start_desktop(), platform::make_system_platform()});
    const int status = desktop::run_window(host, options);
    app::log_end_of_run();
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-desktop-e2e: %s\n", e.what());
    return 1;
  }
}
