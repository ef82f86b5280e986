// The interface settings file: page theme, the colour of rising prices and the ignored update
// version (pretty, 16 KiB on read).
#pragma once
#include <cstdint>
#include <filesystem>

#include "common/json.h"

namespace quorvane::stores {

inline constexpr std::uintmax_t kMaxUiSettingsBytes = 16384;

// Only a valid theme ("dark"/"light"), a valid ignoredUpdateVersion (stored without "v") and a
// valid upColor ("red"/"green"; absent means red).
Json normalize_ui_settings(const Json& data);

// Never fails: a missing, oversized or unreadable file gives {} (the last with a warning line).
Json read_ui_settings(const std::filesystem::path& settings_file);

// Normalises and writes the settings; answers what was written. Throws Error on failure.
Json write_ui_settings(const std::filesystem::path& settings_file, const Json& data);

// The page's save: settings_json must be JSON text of an object with a valid theme
// ("UI settings must be an object", "主题设置无效"); the theme is taken from it, and upColor
// when it is valid (otherwise the stored one stays).
Json save_ui_theme(const std::filesystem::path& settings_file, const Json& settings_json);

}  // namespace quorvane::stores
