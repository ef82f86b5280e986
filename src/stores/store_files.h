// File rules shared by every JSON store: the two layouts, capped reads, and per-store
// serialisation of saves; whole-file writes go through platform/files.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/files.h"

namespace quorvane::stores {

namespace fs = std::filesystem;

enum class Layout { pretty, compact };

// Non-ASCII kept; pretty = indent 2, compact = no blanks. A document nested deeper than
// kMaxJsonNestingDepth is refused: the store could not read it back.
std::string serialise(const Json& document, Layout layout);

// Levels of arrays and objects on the deepest path of document: a scalar has 0, {} and [] have 1.
std::size_t nesting_depth(const Json& document);

// A store never writes a file its own reader would refuse: content over cap_bytes fails with
// too_large_message.
void refuse_oversized(std::string_view content, std::uintmax_t cap_bytes,
                      std::string_view too_large_message);

// Size on disk of a regular file; nullopt when there is none.
std::optional<std::uintmax_t> regular_file_size(const fs::path& path);

// Whole file as bytes; throws Error with the platform's message.
std::string read_text_file(const fs::path& path);
// A file that does not parse fails with the reader's message followed by the file's path.
Json read_json_file(const fs::path& path);
// A store file read whole: nullopt when there is none, Error(too_large_message) over cap_bytes.
std::optional<Json> read_capped_json_file(const fs::path& path, std::uintmax_t cap_bytes,
                                          std::string_view too_large_message);

void create_folder(const fs::path& folder);

// Serialises saves of one store inside this process: all saves locking the same key (the store's
// file or folder) run one after another.
std::unique_lock<std::mutex> lock_store(const fs::path& key);

// Saves a one-file store: locks the file, creates its folder and writes it atomically.
void save_store_file(const fs::path& target, std::string_view content);

}  // namespace quorvane::stores
