// The worker's request handlers and script-facing objects, kept as source for the interpreter
// (resources/plugin/worker_glue.py, compiled in). It runs with the full builtins in its own
// namespace; scripts get only their restricted namespace, a context and the data wrappers.
// validate_worker_code is bound by the runtime before this text runs.
#pragma once

namespace quorvane::plugin {

extern const char* const kWorkerGlueSource;

}  // namespace quorvane::plugin
