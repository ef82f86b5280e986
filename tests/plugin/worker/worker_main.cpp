// The plugin worker mode on its own, for tests and benchmarks.
#include "plugin/worker_runtime.h"

int main() { return quorvane::plugin::run_plugin_worker_main(); }
