// The process role, chosen once from the command line before anything else runs.
#pragma once

namespace quorvane::shell {

inline constexpr const char* kPluginWorkerArgument = "--quant-plugin-worker";

// True when any argument equals --quant-plugin-worker.
bool wants_plugin_worker(int argc, const char* const* argv);

// The worker role until the plugin worker is built: reads standard input to its end and answers 0.
// Opens no log, resolves no data directory.
int run_plugin_worker();

}  // namespace quorvane::shell
