// Resolving the data directory of the run (APP_DATA_DIR).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app_location.h"

namespace quorvane::shell {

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

}  // namespace quorvane::shell
