/*
 * Chooses the data directory by falling through environment variables, the user's home folder and
 * the location of the program. Variables are read afresh on each call, and an empty one counts as
 * unset. Tilde expansion serves both the override and the XDG default.
 */
#include "shell/app_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "api/app_identity.h"
#include "common/text.h"
#include "shell/legacy_migration.h"

namespace quorvane::shell {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// HOME wins over the password database; the answer is empty when neither names a folder.
std::string home_of_current_user() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::filesystem::path app_folder(const std::filesystem::path& base) {
  return base / std::string(api::kAppDisplayName) / "data";
}

}  // namespace

std::string expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  // For "~bob/x" the slash is at 4, so three characters from 1 give "bob"; "~/x" gives the empty
  // user, meaning the current one.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home;
  if (user.empty()) {
    home = home_of_current_user();
  } else if (const passwd* entry = getpwnam(user.c_str()); entry != nullptr) {
    home = entry->pw_dir;
  }
  // An unknown user or missing home leaves the path as written, tilde included.
  if (home.empty()) return path;
  if (slash == std::string::npos) return home;
  // The remainder starts with its own slash, so "/home/bob/" must lose its last one first.
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + path.substr(slash);
}

std::optional<std::filesystem::path> data_dir_override() {
  const std::string value = py_strip(environment(kDataDirOverrideVariable));
  if (value.empty()) return std::nullopt;
  return std::filesystem::path(expand_user(value));
}

std::filesystem::path stable_user_data_dir() {
  if (auto overridden = data_dir_override()) return *overridden;
  std::string base = environment("LOCALAPPDATA");
  if (base.empty()) base = environment("APPDATA");
  if (!base.empty()) return app_folder(base);
  std::string xdg_data = environment("XDG_DATA_HOME");
  if (xdg_data.empty()) xdg_data = expand_user("~/.local/share");
  return app_folder(xdg_data);
}

std::filesystem::path get_app_dir(const AppLocation& location) {
  if (auto overridden = data_dir_override()) return *overridden;
  if (!is_development_run(location)) {
    const std::filesystem::path stable = stable_user_data_dir();
    // Runs before the path is returned, so callers open the folder after migration has been
    // attempted.
    migrate_legacy_data(stable, {location.executable.parent_path() / "data"});
    return stable;
  }
  return location.source_checkout / "data";
}

}  // namespace quorvane::shell
