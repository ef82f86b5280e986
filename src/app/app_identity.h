// Identity of the application: its names and its version (defined once, in CMakeLists.txt).
#pragma once
#include <string_view>

#include "app/version.h"  // generated: kAppVersion

namespace quorvane::app {

inline constexpr std::string_view kAppName = "QuorvaneDesk";     // user agent of update requests
inline constexpr std::string_view kAppDisplayName = "Quorvane";  // title, banner, export names

}  // namespace quorvane::app
