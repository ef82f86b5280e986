/*
 * Reads and writes a small settings file in which only recognised fields with valid values
 * survive. Reading and writing both pass through the same normalisation, so unknown or invalid
 * entries in the file are ignored on read and gone after the next write. Reading falls back to an
 * empty object, whereas writing and the page's save throw. The page's save merges its request into
 * what the file already holds.
 */
#include "stores/ui_settings.h"

#include <array>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "common/release_version.h"
#include "common/text.h"
#include "stores/store_files.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace {

constexpr std::array<std::string_view, 2> kThemes = {"dark", "light"};
// The colour of rising prices: red (the market's own convention) or green.
constexpr std::array<std::string_view, 2> kUpColors = {"red", "green"};

// Case and outer blanks do not matter: " Red " gives "red". An unlisted or missing value gives
// nullopt, which lets callers tell "not given" from a choice.
std::optional<std::string> up_color_of(const Json& settings) {
  std::string color = utf8_lower(trimmed_text(member_or_null(settings, "upColor")));
  if (!is_one_of(color, kUpColors)) return std::nullopt;
  return color;
}

std::optional<std::string> theme_of(const Json& settings) {
  std::string theme = utf8_lower(trimmed_text(member_or_null(settings, "theme")));
  if (!is_one_of(theme, kThemes)) return std::nullopt;
  return theme;
}

// A release version: optional "v", three numbers of 1-4 digits, optional -/+ suffix.
std::optional<std::string> app_version_of(const Json& settings) {
  std::string version = trimmed_text(member_or_null(settings, "ignoredUpdateVersion"));
  if (!parse_release_version(version)) return std::nullopt;
  // The check runs on the text with its "v"; dropping it afterwards stores "v1.2.3" and "1.2.3"
  // alike.
  if (version.starts_with('v')) version.erase(0, 1);
  return version;
}

// How a settings message names a value that is not text.
std::string_view value_kind(const Json& value) {
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_object()) return "an object";
  return "a list";
}

// settings_json must be text (a false value counts as the empty text, i.e. {}).
Json parse_settings_text(const Json& settings_json) {
  // The {} made here is an object without a theme, so save_ui_theme goes on to refuse it for the
  // theme.
  if (!truthy(settings_json)) return Json::object();
  if (!settings_json.is_string()) {
    throw Error("UI settings must be given as JSON text, not as " + std::string(value_kind(settings_json)));
  }
  return parse_json(settings_json.get_ref<const std::string&>());
}

}  // namespace

Json normalize_ui_settings(const Json& data) {
  // Starts from an empty object instead of a copy of data, which is what drops unknown keys.
  Json settings = Json::object();
  if (!data.is_object()) return settings;
  if (auto theme = theme_of(data)) settings["theme"] = *theme;
  if (auto version = app_version_of(data)) settings["ignoredUpdateVersion"] = *version;
  if (auto color = up_color_of(data)) settings["upColor"] = *color;
  return settings;
}

Json read_ui_settings(const std::filesystem::path& settings_file) {
  try {
    std::error_code code;
    if (!std::filesystem::exists(settings_file, code)) return Json::object();
    std::optional<std::uintmax_t> size = regular_file_size(settings_file);
    // Exactly 16384 bytes are still read; a larger file gives {} without a warning.
    if (size && *size > kMaxUiSettingsBytes) return Json::object();
    return normalize_ui_settings(read_json_file(settings_file));
  } catch (const std::exception& e) {
    log::warning(std::string("[UI] settings read failed: ") + e.what());
    return Json::object();
  }
}

Json write_ui_settings(const std::filesystem::path& settings_file, const Json& data) {
  Json settings = normalize_ui_settings(data);
  save_store_file(settings_file, serialise(settings, Layout::pretty));
  // Returns the normalised form, which can hold fewer fields than data.
  return settings;
}

Json save_ui_theme(const std::filesystem::path& settings_file, const Json& settings_json) {
  Json requested = parse_settings_text(settings_json);
  if (!requested.is_object()) throw Error("UI settings must be an object");
  std::optional<std::string> theme = theme_of(requested);
  if (!theme) throw Error("主题设置无效");
  // Read only after the request has passed its checks, so a refused one never touches the file.
  // Starting from the stored settings keeps ignoredUpdateVersion, which is not taken from the
  // request. With dark, green and "1.2.3" stored, a request of "Light" and "blue" saves light,
  // green and "1.2.3". If the file could not be read, only the request's fields are saved.
  Json settings = read_ui_settings(settings_file);
  settings["theme"] = *theme;
  if (auto color = up_color_of(requested)) settings["upColor"] = *color;
  return write_ui_settings(settings_file, settings);
}

}  // namespace quorvane::stores
