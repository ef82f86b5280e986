// Showing a folder in the desktop's file manager.
#pragma once
#include <filesystem>

namespace quorvane::api {

// Asks the desktop's default file manager (through xdg-open, started without a shell) to show
// the folder. True when it was launched; false when there is no desktop display (neither DISPLAY
// nor WAYLAND_DISPLAY) or the launcher could not be started. Does not wait for it.
bool launch_file_manager(const std::filesystem::path& folder);

}  // namespace quorvane::api
