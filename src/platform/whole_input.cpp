#include "platform/whole_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>

namespace quorvane::platform {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Closes the descriptor when leaving.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> read_descriptor(int fd) {
  std::string bytes;
  struct stat status {};
  std::size_t block = kBlockBytes;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    block = static_cast<std::size_t>(status.st_size) + 1;  // one read, then the end
  }
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(used + block);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    block = std::max(block, used);  // a pipe's buffer grows geometrically
  }
  bytes.resize(used);
  return bytes;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  return read_descriptor(file.fd);
}

std::optional<WholeInput> WholeInput::of_descriptor(int fd) {
  WholeInput input;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      ::lseek(fd, 0, SEEK_CUR) == 0) {
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      input.mapped_ = static_cast<const char*>(mapped);
      input.size_ = size;
      return input;
    }
  }
  std::optional<std::string> read = read_descriptor(fd);
  if (!read) return std::nullopt;
  input.read_ = std::move(*read);
  return input;
}

WholeInput::WholeInput(WholeInput&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      read_(std::move(other.read_)) {}

WholeInput::~WholeInput() {
  if (mapped_) ::munmap(const_cast<char*>(mapped_), size_);
}

}  // namespace quorvane::platform
