#include "stores/store_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "common/error.h"

namespace quorvane::stores {

namespace {

Error os_error(int error_number, const fs::path& path) {
  return Error(std::string(std::strerror(error_number)) + ": '" + path.string() + "'");
}

Error os_error(const std::error_code& code, const fs::path& path) {
  return Error(code.message() + ": '" + path.string() + "'");
}

// Closes a descriptor on every path out of write_temporary_file.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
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

}  // namespace

std::string serialise(const Json& document, Layout layout) {
  return dump_json(document, JsonStyle{.pretty = layout == Layout::pretty, .ensure_ascii = false});
}

fs::path temporary_sibling(const fs::path& target) {
  fs::path temporary = target;
  temporary += ".tmp";
  return temporary;
}

void write_temporary_file(const fs::path& temporary, std::string_view content) {
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw os_error(errno, temporary);
  write_all(fd.get(), content, temporary);
  if (::fsync(fd.get()) != 0) throw os_error(errno, temporary);
  if (::close(fd.release()) != 0) throw os_error(errno, temporary);
}

void write_file_atomically(const fs::path& target, std::string_view content,
                           const fs::path& temporary) {
  write_temporary_file(temporary, content);
  std::error_code code;
  fs::rename(temporary, target, code);
  if (code) throw os_error(code, target);
}

void write_file_atomically(const fs::path& target, std::string_view content) {
  write_file_atomically(target, content, temporary_sibling(target));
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
  throw Error("failed to replace " + target.string());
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

Json read_json_file(const fs::path& path) { return parse_json(read_text_file(path)); }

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
