// The plugin worker process: the request handlers loaded into the interpreter, fed one input
// line at a time, and the worker's main loop over its standard streams.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "python/ref.h"

namespace quorvane::plugin {

// Answers of one input line: one response line per request handled (none for a blank line),
// and whether a "close" ended the worker.
struct WorkerLineResult {
  std::vector<std::string> responses;
  bool closed = false;
};

// One worker's state (script, parameters, universe). Not thread-safe; takes the lock itself.
class WorkerRuntime {
 public:
  WorkerRuntime();
  ~WorkerRuntime();
  WorkerRuntime(const WorkerRuntime&) = delete;
  WorkerRuntime& operator=(const WorkerRuntime&) = delete;

  // Handles one line (bytes; invalid UTF-8 is replaced). Never throws for any input.
  WorkerLineResult handle_line(std::string_view line);

 private:
  python::Ref worker_;
};

// What a worker process may use at most: address space and CPU time over its whole life. The
// host's per-request limits bound each answer; these catch what escapes them.
inline constexpr std::uint64_t kPluginWorkerAddressSpaceBytes = 8ULL << 30;
inline constexpr std::uint64_t kPluginWorkerCpuSeconds = 3600;

// The worker mode of the program: confines the process (platform/confinement.h; one warning line
// on the error stream names what the kernel refused), then reads requests from input until "close" or the end of input,
// writes one flushed line per response to output. Returns the exit status (always 0).
int run_plugin_worker_main(std::FILE* input = stdin, std::FILE* output = stdout);

}  // namespace quorvane::plugin
