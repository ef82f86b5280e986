#include "stores/export_store.h"

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "stores/store_files.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace {

constexpr std::string_view kDefaultNamePrefix = "Quorvane_导出_";
constexpr std::string_view kReservedNameChars = "<>:\"/\\|?*";
constexpr std::size_t kMaxKeptExtensionBytes = 32;
// Exports are written as ".export.<pid>.<random>.tmp" first; those of killed writers are swept.
constexpr const char* kExportTemporaryStem = ".export";

std::string default_export_name(SystemTime now) {
  return std::string(kDefaultNamePrefix) + format_local(now, "%Y%m%d_%H%M%S") + ".txt";
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The last component of name, where "/" and "\" both separate and "X:" starts a drive.
std::string last_component(std::string_view name) {
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') name.remove_prefix(2);
  std::size_t separator = name.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

std::u32string replace_reserved(std::u32string text) {
  for (char32_t& cp : text) {
    if (cp < 32 || (cp < 128 && kReservedNameChars.find(static_cast<char>(cp)) != std::string_view::npos)) {
      cp = U'_';
    }
  }
  return text;
}

std::u32string strip_blanks_and_dots(const std::u32string& text) {
  std::size_t begin = text.find_first_not_of(U" .");
  if (begin == std::u32string::npos) return U"";
  return text.substr(begin, text.find_last_not_of(U" .") - begin + 1);
}

// Stem and extension (last dot-suffix, none for a leading dot).
std::pair<std::string, std::string> split_extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// Cuts the stem (keeping a short extension) until the name fits kExportNameMaxBytes.
std::string fit_name_bytes(const std::string& name) {
  if (name.size() <= kExportNameMaxBytes) return name;
  auto [stem, extension] = split_extension(name);
  if (extension.size() > kMaxKeptExtensionBytes) {
    stem = name;
    extension.clear();
  }
  std::u32string stem_points = to_u32(stem);
  while (!stem_points.empty() && from_u32(stem_points).size() + extension.size() > kExportNameMaxBytes) {
    stem_points.pop_back();
  }
  return from_u32(stem_points) + extension;
}

std::string content_text(const Json& content) {
  if (content.is_null()) return "";
  if (content.is_string()) return content.get<std::string>();
  return text_form(content);
}

fs::path final_export_path(const fs::path& folder, const std::string& name, SystemTime now) {
  fs::path path = folder / name;
  std::error_code code;
  if (!fs::exists(path, code)) return path;
  auto [stem, extension] = split_extension(name);
  return folder / (stem + "_" + format_local(now, "%H%M%S") + extension);
}

}  // namespace

std::string sanitize_export_filename(const Json& file_name, SystemTime now) {
  std::string name = strip_unicode_space(last_component(text_or(file_name, "")));
  if (name.empty()) return default_export_name(now);
  std::u32string cleaned = strip_blanks_and_dots(replace_reserved(to_u32(name)));
  if (cleaned.empty()) return default_export_name(now);
  return fit_name_bytes(utf8_cut(from_u32(cleaned), kExportNameMaxLength));
}

ExportSave save_export_file(const fs::path& folder, const Json& file_name, const Json& content,
                            SystemTime now) {
  std::string text = content_text(content);
  if (utf8_bytes(text) > kMaxExportBytes) throw Error("export file is too large");
  auto guard = lock_store(folder);
  create_folder(folder);
  fs::path path = final_export_path(folder, sanitize_export_filename(file_name, now), now);
  // Sanitised names never begin with a dot: no export can be taken for a temporary file.
  platform::write_file_atomically(path, text, {.temporary_stem = kExportTemporaryStem});
  return {path, utf8_bytes(text)};
}

}  // namespace quorvane::stores
