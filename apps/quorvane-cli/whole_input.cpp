#include "whole_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace quorvane::cli {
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
    if (bytes.size() - used < block) bytes.resize(used + block);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    block = std::max(block, used);  // grow geometrically on a pipe
  }
  bytes.resize(used);
  return bytes;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  return read_descriptor(file.fd);
}

}  // namespace quorvane::cli
