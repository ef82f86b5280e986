// Where the running program lives, and whether this is a development run or the packaged build.
//
// Development run: the executable lies inside the source checkout it was built from (for example
// <checkout>/build/bin/quorvane). Its data folder is <checkout>/data and its pages come from the
// checkout. Packaged build: the executable lies anywhere else (installed under /usr, /opt, or
// copied out of the checkout).
#pragma once
#include <filesystem>

namespace quorvane::shell {

struct AppLocation {
  std::filesystem::path executable;       // absolute path of the running program
  std::filesystem::path source_checkout;  // the checkout this program was compiled from
};

// The running program (/proc/self/exe) and the checkout recorded when this file was compiled.
AppLocation current_app_location();

// True when the executable lies inside the (existing) source checkout.
bool is_development_run(const AppLocation& location);

}  // namespace quorvane::shell
