/*
 * Gives the stores their common steps for turning JSON into files and back. On the way out a
 * document is checked for depth, dumped, optionally checked for size, and written under a lock; on
 * the way in the size is checked before the bytes are read and parsed. The one shared state is a
 * process-wide table of mutexes, one per normalised path.
 */
#include "stores/store_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/mutex.h"

namespace quorvane::stores {

using platform::file_error;

std::size_t nesting_depth(const Json& document) {
  // Iterative walk: a document handed over already parsed may be nested arbitrarily deep.
  std::size_t deepest = 0;
  // Holds pointers into document, each with the number of levels around it. For {"a": [1]} the
  // object is taken at 0, the list at 1 and the scalar at 2, which is skipped, so the result is 2.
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
  // Has to run before the dump; a depth equal to the limit still passes.
  if (nesting_depth(document) > static_cast<std::size_t>(kMaxJsonNestingDepth)) {
    throw Error("document nests more than " + std::to_string(kMaxJsonNestingDepth) +
                " levels of arrays and objects and could not be read back");
  }
  return dump_json(document, JsonStyle{.pretty = layout == Layout::pretty, .ensure_ascii = false});
}

void refuse_oversized(std::string_view content, std::uintmax_t cap_bytes,
                      std::string_view too_large_message) {
  if (content.size() > cap_bytes) throw Error(std::string(too_large_message));
}

std::optional<std::uintmax_t> regular_file_size(const fs::path& path) {
  std::error_code code;
  if (!fs::is_regular_file(path, code)) return std::nullopt;
  std::uintmax_t size = fs::file_size(path, code);
  // The file can vanish between the two calls; that too counts as no file.
  if (code) return std::nullopt;
  return size;
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw file_error(errno, path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file sets the fail bit on buffer, not on in, so it comes back as empty text without
  // an error.
  if (in.bad()) throw file_error(errno, path);
  return std::move(buffer).str();
}

Json read_json_file(const fs::path& path) {
  // Stays outside the try so that a failed read keeps its own error and only a parse failure is
  // marked as corruption.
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
  if (code) throw file_error(code, folder);
}

namespace {

// One mutex per store key, made on first use and kept for the process.
struct StoreLocks {
  Mutex mutex;
  std::map<std::string, std::unique_ptr<std::mutex>> locks GUARDED_BY(mutex);
};

}  // namespace

std::unique_lock<std::mutex> lock_store(const fs::path& key) {
  static StoreLocks registry;
  std::mutex* store_mutex = nullptr;
  {
    MutexLock registry_guard(registry.mutex);
    // Relative and absolute spellings, or "a/../b" and "b", lead to one mutex. Only the path text
    // is compared; links are not followed.
    auto& slot = registry.locks[fs::absolute(key).lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    store_mutex = slot.get();
  }
  // Waits after the registry lock is released, so a slow save blocks only its own store. Entries
  // are never erased, which keeps the pointer valid. The mutex is not recursive: a thread holding
  // a key must not lock it again, for instance through save_store_file.
  return std::unique_lock(*store_mutex);
}

void save_store_file(const fs::path& target, std::string_view content) {
  auto guard = lock_store(target);
  create_folder(target.parent_path());
  platform::write_file_atomically(target, content);
}

}  // namespace quorvane::stores
