// Exported report files: plain UTF-8 text under a sanitised name in the export folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/time.h"

namespace quorvane::stores {

inline constexpr std::uintmax_t kMaxExportBytes = 20971520;
inline constexpr std::size_t kExportNameMaxLength = 160;  // code points
// Room left in a 255-byte file name for the "_HHMMSS" a repeated name gains.
inline constexpr std::size_t kExportNameMaxBytes = 244;

// Last path component only (both separators, drive prefix dropped), reserved and control
// characters replaced by "_", blanks and dots trimmed; a default name when nothing remains.
std::string sanitize_export_filename(const Json& file_name, SystemTime now);

struct ExportSave {
  std::filesystem::path path;
  std::size_t bytes = 0;
};
// An existing name gets "_HHMMSS" before its extension. Content over the cap fails with
// "export file is too large" before anything is written.
ExportSave save_export_file(const std::filesystem::path& folder, const Json& file_name,
                            const Json& content, SystemTime now);

}  // namespace quorvane::stores
