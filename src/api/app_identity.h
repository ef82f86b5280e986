// Identity constants of the application.
#pragma once
#include <string_view>

namespace quorvane::api {

inline constexpr std::string_view kAppName = "QuorvaneDesk";        // user agent of update requests
inline constexpr std::string_view kAppDisplayName = "Quorvane";     // title, banner, export names
inline constexpr std::string_view kAppVersion = "1.3.65";

}  // namespace quorvane::api
