#include "stores/store_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.h"

namespace quorvane::stores {

namespace {

Error os_error(int error_number, const fs::path& path) {
  return Error(std::string(std::strerror(error_number)) + ": '" + path.string() + "'", ErrorKind::kIo);
}

Error os_error(const std::error_code& code, const fs::path& path) {
  return Error(code.message() + ": '" + path.string() + "'", ErrorKind::kIo);
}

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
      throw os_error(errno, path);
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
    if (errno != EINTR) throw os_error(errno, "getrandom");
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
    if (errno != EEXIST || attempt + 1 == kTemporaryNameAttempts) throw os_error(errno, path);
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
    if (flush && ::fsync(fd.get()) != 0) throw os_error(errno, path);
    if (::close(fd.release()) != 0) throw os_error(errno, path);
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

}  // namespace

std::size_t nesting_depth(const Json& document) {
  // Iterative walk: a document handed over already parsed may be nested arbitrarily deep.
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending = {{&document, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const Json& child : *value) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

std::string serialise(const Json& document, Layout layout) {
  if (nesting_depth(document) > static_cast<std::size_t>(kMaxJsonNestingDepth)) {
    throw Error("document nests more than " + std::to_string(kMaxJsonNestingDepth) +
                " levels of arrays and objects and could not be read back");
  }
  return dump_json(document, JsonStyle{.pretty = layout == Layout::pretty, .ensure_ascii = false});
}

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
  const fs::path temporary = write_temporary_file(folder, stem, produce, options.flush_to_disk);
  if (options.retry_rename) {
    replace_file_with_retry(temporary, target);  // removes the temporary file when it gives up
  } else {
    std::error_code code;
    fs::rename(temporary, target, code);
    if (code) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw os_error(code, target);
    }
  }
  if (options.flush_to_disk) sync_folder(folder);
}

void replace_file_with_retry(const fs::path& temporary, const fs::path& target) {
  std::optional<Error> last_error;
  for (int attempt = 1; attempt <= kReplaceRetryAttempts; ++attempt) {
    std::error_code code;
    fs::rename(temporary, target, code);
    if (!code) return;
    last_error = os_error(code, target);
    if (attempt < kReplaceRetryAttempts) std::this_thread::sleep_for(kReplaceRetryDelayStep * attempt);
  }
  std::error_code ignored;
  fs::remove(temporary, ignored);
  if (last_error) throw *last_error;
  throw Error("failed to replace " + target.string(), ErrorKind::kIo);
}

void refuse_oversized(std::string_view content, std::uintmax_t cap_bytes,
                      std::string_view too_large_message) {
  if (content.size() > cap_bytes) throw Error(std::string(too_large_message));
}

std::optional<std::uintmax_t> regular_file_size(const fs::path& path) {
  std::error_code code;
  if (!fs::is_regular_file(path, code)) return std::nullopt;
  std::uintmax_t size = fs::file_size(path, code);
  if (code) return std::nullopt;
  return size;
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw os_error(errno, path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw os_error(errno, path);
  return std::move(buffer).str();
}

Json read_json_file(const fs::path& path) {
  std::string text = read_text_file(path);
  try {
    return parse_json(text);
  } catch (const Error& e) {
    throw Error(std::string(e.what()) + " in file '" + path.string() + "'", ErrorKind::kCorruption);
  }
}

std::optional<Json> read_capped_json_file(const fs::path& path, std::uintmax_t cap_bytes,
                                          std::string_view too_large_message) {
  const std::optional<std::uintmax_t> size = regular_file_size(path);
  if (!size) return std::nullopt;
  if (*size > cap_bytes) throw Error(std::string(too_large_message));
  return read_json_file(path);
}

void create_folder(const fs::path& folder) {
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) throw os_error(code, folder);
}

std::unique_lock<std::mutex> lock_store(const fs::path& key) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;  // guarded by registry_mutex
  std::mutex* store_mutex = nullptr;
  {
    std::lock_guard registry_guard(registry_mutex);
    auto& slot = locks[fs::absolute(key).lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    store_mutex = slot.get();
  }
  return std::unique_lock(*store_mutex);
}

void save_store_file(const fs::path& target, std::string_view content) {
  auto guard = lock_store(target);
  create_folder(target.parent_path());
  write_file_atomically(target, content);
}

}  // namespace quorvane::stores
