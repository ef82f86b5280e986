/*
 * Tells a development run from a packaged one by comparing the executable's path with the checkout
 * path fixed at compile time. A path that cannot be determined is left empty, and any empty or
 * unresolvable path counts as a packaged run.
 */
#include "shell/app_location.h"

namespace quorvane::shell {

namespace {

// This file is src/shell/app_location.cpp inside the checkout.
std::filesystem::path compiled_checkout() {
  const std::filesystem::path this_file = __FILE__;
  if (!this_file.is_absolute()) return {};
  // Three steps up: /w/src/shell/app_location.cpp gives /w. Moving this file to another depth
  // would change the result.
  return this_file.parent_path().parent_path().parent_path();
}

// Compares whole path components, so /w/app2 does not count as inside /w/app.
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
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
  const auto checkout = std::filesystem::canonical(location.source_checkout, ec);
  if (ec) return false;
  const auto exe = std::filesystem::weakly_canonical(location.executable, ec);
  if (ec) return false;
  return lies_inside(exe, checkout);
}

}  // namespace quorvane::shell
