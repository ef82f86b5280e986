/*
 * Decides which data directory a run uses. get_app_dir takes the override variable first, then
 * asks is_development_run whether the executable lies in the checkout, and otherwise falls back to
 * the per-user folder after migrating old data into it. Lookups that fail yield empty values
 * instead of errors, and an empty executable or checkout path counts as a packaged build.
 */
#include "app/app_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "app/app_identity.h"
#include "app/legacy_migration.h"
#include "common/text.h"

namespace quorvane::app {

namespace {

// This file is src/app/app_dir.cpp inside the checkout.
std::filesystem::path compiled_checkout() {
  // __FILE__ is as the compiler was given it. A relative one cannot locate the checkout, so the
  // result is empty; from /w/src/app/app_dir.cpp the three parent steps give /w.
  const std::filesystem::path this_file = __FILE__;
  if (!this_file.is_absolute()) return {};
  return this_file.parent_path().parent_path().parent_path();
}

// Compares whole path components, not characters, so /w/app2 is not inside /w/app although the
// text begins the same. Equal paths count as inside.
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}


std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string home_of_current_user() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::filesystem::path app_folder(const std::filesystem::path& base) {
  return base / std::string(kAppDisplayName) / "data";
}

}  // namespace

AppLocation current_app_location() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return AppLocation{ec ? std::filesystem::path() : exe, compiled_checkout()};
}

bool is_development_run(const AppLocation& location) {
  if (location.executable.empty() || location.source_checkout.empty()) return false;
  std::error_code ec;
  // canonical fails when the checkout no longer exists, which makes the run a packaged one. Both
  // sides are resolved so that symbolic links do not spoil the comparison.
  const auto checkout = std::filesystem::canonical(location.source_checkout, ec);
  if (ec) return false;
  const auto exe = std::filesystem::weakly_canonical(location.executable, ec);
  if (ec) return false;
  return lies_inside(exe, checkout);
}


std::string expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  // For "~user/x" the slash is at index 5, so four characters from index 1 give "user"; "~/x"
  // gives an empty name, meaning the current user.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home;
  if (user.empty()) {
    home = home_of_current_user();
  } else if (const passwd* entry = getpwnam(user.c_str()); entry != nullptr) {
    home = entry->pw_dir;
  }
  // With no home found, the text is returned with its tilde.
  if (home.empty()) return path;
  if (slash == std::string::npos) return home;
  // Avoids a doubled slash, since the appended rest begins with one: "/home/user/" and "/x" give
  // "/home/user/x".
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + path.substr(slash);
}

std::optional<std::filesystem::path> data_dir_override() {
  const std::string value = strip_unicode_space(environment(kDataDirOverrideVariable));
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
    // Must finish before the folder is returned, so that callers find the migrated files when they
    // first open it.
    migrate_legacy_data(stable, {location.executable.parent_path() / "data"});
    return stable;
  }
  return location.source_checkout / "data";
}

}  // namespace quorvane::app
