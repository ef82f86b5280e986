// Resolving the data directory of the run (APP_DATA_DIR) from where the program lives.
//
// Development run: the executable lies inside the source checkout it was built from (for example
// <checkout>/build/bin/quorvane). Its data folder is <checkout>/data and its pages come from the
// checkout. Packaged build: the executable lies anywhere else (installed under /usr, /opt, or
// copied out of the checkout).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::app {

struct AppLocation {
  std::filesystem::path executable;       // absolute path of the running program
  std::filesystem::path source_checkout;  // the checkout this program was compiled from
};

// The running program (/proc/self/exe) and the checkout recorded when this file was compiled.
AppLocation current_app_location();

// True when the executable lies inside the (existing) source checkout.
bool is_development_run(const AppLocation& location);

inline constexpr const char* kDataDirOverrideVariable = "QUORVANE_APP_DATA_DIR";

// The override variable, trimmed, with a leading tilde expanded; nullopt when unset or blank.
// A relative value stays relative to the current folder.
std::optional<std::filesystem::path> data_dir_override();

// The stable per-user folder of the packaged build: the override; else LOCALAPPDATA (or APPDATA
// when that is unset or empty) / Quorvane / data; else the XDG data folder ($XDG_DATA_HOME or
// ~/.local/share) / Quorvane / data.
std::filesystem::path stable_user_data_dir();

// The data directory: the override (no migration); else, in the packaged build, the stable
// per-user folder after migrating the legacy folder "data" beside the executable into it; else
// (development run) <checkout>/data. Logs nothing; migration failures are swallowed.
std::filesystem::path get_app_dir(const AppLocation& location = current_app_location());

// "~" and "~/..." expand to the home folder, "~user/..." to that user's; anything else unchanged.
std::string expand_user(const std::string& path);

}  // namespace quorvane::app
