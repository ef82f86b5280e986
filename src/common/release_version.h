// Release version texts: an optional "v", three numbers of 1-4 digits and an optional suffix of
// "-" or "+" followed by 1-48 letters, digits, dots or hyphens. Read in one forward pass.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr std::size_t kMaxVersionNumberDigits = 4;
inline constexpr std::size_t kMaxVersionSuffixChars = 48;

struct ReleaseVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string suffix;  // with its leading "-" or "+"; empty when there is none
};

// The parts of `text` when all of it is a release version (no surrounding blanks), else nullopt.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace quorvane
