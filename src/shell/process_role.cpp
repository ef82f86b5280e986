/*
 * Detects the plugin-worker role among the arguments and plays it by discarding standard input.
 */
#include "shell/process_role.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quorvane::shell {

bool wants_plugin_worker(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kPluginWorkerArgument) == 0) return true;
  }
  return false;
}

int run_plugin_worker() {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    // An interrupted read is retried; end of input and other read errors both finish with 0.
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return 0;
  }
}

}  // namespace quorvane::shell
