// Files below the stores and the quant warehouse: whole-file writes that readers never see half
// done (a private temporary sibling, flushed, then renamed over the target), the sweep of the
// temporary siblings killed writers left behind, and the errors of failed file calls.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/error.h"

namespace quorvane::platform {

namespace fs = std::filesystem;

// Error (kIo) with the system's text and the path: "No such file or directory: '/x/y'".
Error file_error(int error_number, const fs::path& path);
Error file_error(const std::error_code& code, const fs::path& path);

inline constexpr int kReplaceRetryAttempts = 5;
inline constexpr std::chrono::milliseconds kReplaceRetryDelayStep{80};  // waited x attempt number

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
// the folder. Temporary files of the same stem left by writers that were killed go first. On every failure the temporary file is removed and target keeps its old content;
// a normal return means this call's content is what the rename published. Throws Error (kIo).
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

// For a file written by other means (a database engine, say): a new empty file in folder under
// a temporary name (stem + "." + process id + "." + 8 random hex digits + ".tmp"), created
// exclusively and never through a symbolic link. Throws Error (kIo).
fs::path create_temporary_file(const fs::path& folder, const std::string& stem);
// Flushes temporary to disk and gives it the name target, which must not exist yet: an existing
// target is never replaced (the call fails). The folder is synced. On every failure temporary is
// removed. Throws Error (kIo).
void publish_as_new_file(const fs::path& temporary, const fs::path& target);

// Removes the temporary files beside target (default stem) whose writing process no longer runs;
// those of a live process may be a write in progress and are kept. For a stem of its own, pass
// folder / stem as target. Never throws.
void remove_abandoned_temporaries(const fs::path& target);

}  // namespace quorvane::platform
