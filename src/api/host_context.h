// What every host operation is handed: the fixed paths of the run and the platform. Set once at
// start, never re-resolved.
#pragma once
#include <memory>

#include "app/app_paths.h"
#include "platform/platform.h"

namespace quorvane::api {

struct HostContext {
  app::AppPaths paths;
  std::shared_ptr<platform::Platform> platform;  // the desktop opener, HTTP
};

}  // namespace quorvane::api
