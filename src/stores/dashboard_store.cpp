/*
 * Moves the dashboard document between its file and memory, normalising it in both directions. The
 * load result names its source, so a caller can tell a default state from one read from disk.
 */
#include "stores/dashboard_store.h"

#include "stores/dashboard_state.h"
#include "stores/store_files.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

DashboardLoad load_dashboard_state(const std::filesystem::path& state_file) {
  std::error_code code;
  if (!std::filesystem::exists(state_file, code)) {
    return {DashboardLoad::Source::missing_file, default_dashboard_state()};
  }
  // When no size is available the limit is skipped and the read decides the outcome.
  std::optional<std::uintmax_t> size = regular_file_size(state_file);
  if (size && *size > kMaxDashboardStateBytes) {
    return {DashboardLoad::Source::file_too_large, default_dashboard_state()};
  }
  return {DashboardLoad::Source::file, normalize_dashboard_state(read_json_file(state_file))};
}

Json save_dashboard_state(const std::filesystem::path& state_file, const Json& argument) {
  constexpr std::string_view kTooLarge = "dashboard state is too large";
  Json state = normalize_dashboard_state(text_or_parsed(argument, kMaxDashboardStateBytes, kTooLarge));
  std::string content = serialise(state, Layout::compact);
  // Measured again because normalising can add defaults and so lengthen the text; coming before
  // the save, a refusal leaves the stored file untouched.
  refuse_oversized(content, kMaxDashboardStateBytes, kTooLarge);
  save_store_file(state_file, content);
  return state;
}

}  // namespace quorvane::stores
