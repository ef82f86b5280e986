// Reading standard input and files whole, in large blocks (a regular file is mapped instead).
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

// Everything left on the descriptor; nullopt when a read fails.
std::optional<std::string> read_descriptor(int fd);

// The bytes of a file; nullopt when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Everything on a descriptor as one text: a regular file read from its start is mapped, anything
// else read in blocks.
class WholeInput {
 public:
  // Nullopt when the descriptor cannot be read.
  static std::optional<WholeInput> of_descriptor(int fd);
  ~WholeInput();
  WholeInput(WholeInput&& other) noexcept;
  WholeInput& operator=(WholeInput&&) = delete;
  WholeInput(const WholeInput&) = delete;
  WholeInput& operator=(const WholeInput&) = delete;

  std::string_view text() const { return mapped_ ? std::string_view(mapped_, size_) : read_; }

 private:
  WholeInput() = default;

  const char* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::string read_;
};

}  // namespace quorvane::platform
