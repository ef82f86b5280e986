// The dashboard state file: load and save of the normalised document (compact, 16 MiB cap).
#pragma once
#include <cstdint>
#include <filesystem>

#include "common/json.h"

namespace quorvane::stores {

inline constexpr std::uintmax_t kMaxDashboardStateBytes = 16777216;

struct DashboardLoad {
  enum class Source { missing_file, file_too_large, file };
  Source source = Source::missing_file;
  Json state;  // the default state unless source is file
};

// Missing or oversized files give the default state; unreadable or invalid files throw Error.
DashboardLoad load_dashboard_state(const std::filesystem::path& state_file);

// A text argument is measured ("dashboard state is too large") and parsed, the empty text as {};
// anything else is taken as parsed. Writes the normalised document and answers it.
Json save_dashboard_state(const std::filesystem::path& state_file, const Json& argument);

}  // namespace quorvane::stores
