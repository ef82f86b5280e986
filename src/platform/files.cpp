#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "common/error.h"

namespace quorvane::platform {

Error file_error(int error_number, const fs::path& path) {
  return Error(std::string(std::strerror(error_number)) + ": '" + path.string() + "'", ErrorKind::kIo);
}

Error file_error(const std::error_code& code, const fs::path& path) {
  return Error(code.message() + ": '" + path.string() + "'", ErrorKind::kIo);
}

namespace {

// Closes a descriptor on every path out of write_temporary_file.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void write_all(int fd, std::string_view content, const fs::path& path) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw file_error(errno, path);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Bytes left for the stem once ".<pid>.<hex>.tmp" is added, within a 255-byte file name.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kTemporarySuffixBytes = 1 + 10 + 1 + 8 + 4;
constexpr int kTemporaryNameAttempts = 16;

// 8 lower-case hex digits from the kernel's generator: distinct in forked children, too.
std::string random_hex8() {
  std::uint32_t value = 0;
  while (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    if (errno != EINTR) throw file_error(errno, "getrandom");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(8, '0');
  for (char& digit : hex) {
    digit = kHex[value & 0xF];
    value >>= 4;
  }
  return hex;
}

// stem cut to whole UTF-8 characters so that the temporary name stays a valid file name.
std::string fitted_stem(const std::string& stem) {
  constexpr std::size_t kMaxStemBytes = kMaxFileNameBytes - kTemporarySuffixBytes;
  if (stem.size() <= kMaxStemBytes) return stem;
  std::size_t cut = kMaxStemBytes;
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  return stem.substr(0, cut);
}

// Creates a new file beside the target under a name no one else holds: O_EXCL refuses an
// existing name, O_NOFOLLOW a planted link. Returns its path and an open descriptor.
std::pair<fs::path, FileDescriptor> create_temporary(const fs::path& folder, const std::string& stem) {
  const std::string prefix = fitted_stem(stem) + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0;; ++attempt) {
    fs::path path = folder / (prefix + random_hex8() + ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return {std::move(path), FileDescriptor(fd)};
    if (errno != EEXIST || attempt + 1 == kTemporaryNameAttempts) throw file_error(errno, path);
  }
}

// The content produce hands over, in a new temporary file of folder (flushed to disk when asked);
// removed again on failure.
fs::path write_temporary_file(const fs::path& folder, const std::string& stem,
                              const std::function<void(const ContentSink&)>& produce, bool flush) {
  auto [path, fd] = create_temporary(folder, stem);
  try {
    const int out = fd.get();
    const fs::path& written = path;  // clang 14 cannot capture a structured binding
    produce([out, &written](std::string_view bytes) { write_all(out, bytes, written); });
    if (flush && ::fsync(fd.get()) != 0) throw file_error(errno, path);
    if (::close(fd.release()) != 0) throw file_error(errno, path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return path;
}

// Makes a rename in folder durable. The rename has already published the file, so a folder
// that cannot be synced (some file systems refuse) is no failure of the save.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The process id in a temporary name "<stem>.<pid>.<8 hex>.tmp" of prefix, or 0 when the name
// is not one.
pid_t temporary_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return 0;
  const std::string_view rest = name.substr(prefix.size());
  const std::size_t digits = rest.find('.');
  if (digits == 0 || digits > 9 || rest.substr(0, digits).find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, digits))));
}

}  // namespace

void write_file_atomically(const fs::path& target, std::string_view content,
                           const AtomicWriteOptions& options) {
  write_file_atomically_in_parts(
      target, [content](const ContentSink& sink) { sink(content); }, options);
}

void write_file_atomically_in_parts(const fs::path& target,
                                    const std::function<void(const ContentSink&)>& produce,
                                    const AtomicWriteOptions& options) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string stem =
      options.temporary_stem.empty() ? target.filename().string() : options.temporary_stem;
  remove_abandoned_temporaries(folder / stem);
  const fs::path temporary = write_temporary_file(folder, stem, produce, options.flush_to_disk);
  if (options.retry_rename) {
    replace_file_with_retry(temporary, target);  // removes the temporary file when it gives up
  } else {
    std::error_code code;
    fs::rename(temporary, target, code);
    if (code) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw file_error(code, target);
    }
  }
  if (options.flush_to_disk) sync_folder(folder);
}

fs::path create_temporary_file(const fs::path& folder, const std::string& stem) {
  return create_temporary(folder, stem).first;  // the descriptor closes here
}

void publish_as_new_file(const fs::path& temporary, const fs::path& target) {
  const auto fail = [&temporary](const Error& error) {
    ::unlink(temporary.c_str());
    throw error;
  };
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(file_error(errno, temporary));
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  if (!synced) fail(file_error(sync_error, temporary));
  // A second name, then the temporary one dropped: link() refuses an existing target, where
  // rename() would replace it.
  if (::link(temporary.c_str(), target.c_str()) != 0) fail(file_error(errno, target));
  ::unlink(temporary.c_str());
  sync_folder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
}

void replace_file_with_retry(const fs::path& temporary, const fs::path& target) {
  std::optional<Error> last_error;
  for (int attempt = 1; attempt <= kReplaceRetryAttempts; ++attempt) {
    std::error_code code;
    fs::rename(temporary, target, code);
    if (!code) return;
    last_error = file_error(code, target);
    if (attempt < kReplaceRetryAttempts) std::this_thread::sleep_for(kReplaceRetryDelayStep * attempt);
  }
  std::error_code ignored;
  fs::remove(temporary, ignored);
  if (last_error) throw *last_error;
  throw Error("failed to replace " + target.string(), ErrorKind::kIo);
}

void remove_abandoned_temporaries(const fs::path& target) {
#if !defined(_WIN32)
  const std::string prefix = fitted_stem(target.filename().string()) + ".";
  std::error_code error;
  for (auto entry = fs::directory_iterator(target.parent_path(), error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    const pid_t pid = temporary_owner(entry->path().filename().string(), prefix);
    std::error_code ignored;
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove(entry->path(), ignored);
  }
#endif
}

}  // namespace quorvane::platform
