// Reading standard input and files whole, in large blocks.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::cli {

// Everything left on the descriptor; nullopt when a read fails.
std::optional<std::string> read_descriptor(int fd);

// The bytes of a file; nullopt when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace quorvane::cli
