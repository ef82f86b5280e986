// The worker's request handlers and script-facing objects, kept as source for the interpreter.
#pragma once

namespace quorvane::plugin {

extern const char* const kWorkerGlueSource;

}  // namespace quorvane::plugin
