#include "platform/mapped_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

#include "common/error.h"

namespace quorvane::platform {

#if defined(_WIN32)

// Mapping on Windows (CreateFileMapping) is not written yet; callers then read the database.
std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path&) {
  throw_not_supported_yet("memory-mapped column files");
}
MappedFile::~MappedFile() = default;
bool MappedFile::read_at(std::span<std::byte>, std::uint64_t) const { return false; }

#else

namespace {

Error open_error(int error_number, const std::filesystem::path& path) {
  const ErrorKind kind = error_number == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo;
  return Error(kind, std::string(std::strerror(error_number)) + ": '" + path.string() + "'");
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw open_error(errno, path);
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  const int stat_error = errno;
  if (!stated) {
    ::close(fd);
    throw open_error(stat_error, path);
  }
  if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
    ::close(fd);
    throw Error(ErrorKind::kCorruption, S_ISREG(info.st_mode) ? "empty file" : "not a regular file");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int map_error = errno;
  if (data == MAP_FAILED) {
    ::close(fd);
    throw open_error(map_error, path);
  }
  return std::shared_ptr<const MappedFile>(new MappedFile(data, size, fd));
}

MappedFile::~MappedFile() {
  ::munmap(data_, size_);
  ::close(descriptor_);
}

bool MappedFile::read_at(std::span<std::byte> out, std::uint64_t offset) const {
  while (!out.empty()) {
    const ssize_t got = ::pread(descriptor_, out.data(), out.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

#endif

}  // namespace quorvane::platform
