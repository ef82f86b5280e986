// A whole file mapped read-only into memory, with the open file kept for reading parts of it
// without touching the mapping; unmapped and closed when the last holder lets go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace quorvane::platform {

class MappedFile {
 public:
  // Maps the regular, non-empty file at path. Throws Error: kNotFound when there is no file,
  // kIo when it cannot be opened or mapped, kCorruption ("empty file", "not a regular file")
  // otherwise. A pipe planted at the path cannot stall the open.
  static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(data_), size_}; }

  // Reads out.size() bytes at offset through the open file (not the mapping); false on any
  // failure or a short file.
  bool read_at(std::span<std::byte> out, std::uint64_t offset) const;

 private:
  MappedFile(void* data, std::size_t size, int descriptor)
      : data_(data), size_(size), descriptor_(descriptor) {}
  void* data_;
  std::size_t size_;
  int descriptor_;
};

}  // namespace quorvane::platform
