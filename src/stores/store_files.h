// File rules shared by every JSON store: whole-file writes through a private temporary sibling
// and an atomic rename, capped reads, the two layouts, and per-store serialisation of saves.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane::stores {

namespace fs = std::filesystem;

enum class Layout { pretty, compact };

inline constexpr int kReplaceRetryAttempts = 5;
inline constexpr std::chrono::milliseconds kReplaceRetryDelayStep{80};  // waited x attempt number

// Non-ASCII kept; pretty = indent 2, compact = no blanks. A document nested deeper than
// kMaxJsonNestingDepth is refused: the store could not read it back.
std::string serialise(const Json& document, Layout layout);

// Levels of arrays and objects on the deepest path of document: a scalar has 0, {} and [] have 1.
std::size_t nesting_depth(const Json& document);

// How write_file_atomically names its temporary file and publishes it.
struct AtomicWriteOptions {
  // Leading part of the temporary file's name; empty means the target's file name. The name is
  // this stem + "." + process id + "." + 8 random hex digits + ".tmp".
  std::string temporary_stem;
  // Rename with replace_file_with_retry instead of once.
  bool retry_rename = false;
  // Flush the file and its folder to disk. A derived file whose reader detects a torn or short
  // file (and rebuilds it) may skip the flush.
  bool flush_to_disk = true;
};

// Receives the content of a file written in parts, in order.
using ContentSink = std::function<void(std::string_view bytes)>;

// Writes content to a fresh temporary file created exclusively beside target (never through a
// symbolic link, mode 0666 less the umask), flushes it to disk, renames it over target and syncs
// the folder. On every failure the temporary file is removed and target keeps its old content;
// a normal return means this call's content is what the rename published.
void write_file_atomically(const fs::path& target, std::string_view content,
                           const AtomicWriteOptions& options = {});
// The same for content too large to hold at once: produce hands it to the sink in parts. An
// exception from produce removes the temporary file and leaves target as it was.
void write_file_atomically_in_parts(const fs::path& target,
                                    const std::function<void(const ContentSink&)>& produce,
                                    const AtomicWriteOptions& options = {});

// Renames temporary over target, retrying transient failures kReplaceRetryAttempts times with a
// growing wait; after the last failure the temporary file is removed and the last error thrown.
void replace_file_with_retry(const fs::path& temporary, const fs::path& target);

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
