// The desktop program's start-up and window with a chosen start page, for the end-to-end tests.
// Usage: quorvane-desktop-e2e [--start-page NAME] [--resources DIR] [--automation]
//   --start-page NAME  show data_dir/NAME instead of the prepared start page
//   --resources DIR    take the pages from DIR instead of the checkout's resources/pages
//   --automation       let a WebDriver service drive the window (as the program's own switch)
#include <cstdio>
#include <string_view>

#include "api/quorvane_api.h"
#include "desktop/automation.h"
#include "desktop/main_window.h"
#include "desktop/page_preparation.h"
#include "app/app_dir.h"
#include "app/startup.h"
#include "platform/system_platform.h"

int main(int argc, char** argv) {
  using namespace quorvane;
  desktop::WindowOptions options;
  options.resource_dir = desktop::default_resource_dir(app::current_app_location().executable);
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    const bool has_value = i + 1 < argc;
    if (flag == "--start-page" && has_value) options.start_page_override = argv[++i];
    if (flag == "--resources" && has_value) options.resource_dir = argv[++i];
  }
  options.automation = desktop::wants_automation(argc, argv);
  if (options.automation) options.scripted_file_choice = desktop::automation_dialog_answer;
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
