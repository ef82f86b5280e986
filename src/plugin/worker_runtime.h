// The plugin worker process: the request handlers loaded into the interpreter, fed one input
// line at a time, and the worker's main loop over its standard streams.
#pragma once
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

// The worker mode of the program: reads requests from input until "close" or the end of input,
// writes one flushed line per response to output. Returns the exit status (always 0).
int run_plugin_worker_main(std::FILE* input = stdin, std::FILE* output = stdout);

}  // namespace quorvane::plugin
