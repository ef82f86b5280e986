// Confining the calling process before it runs untrusted code: resource limits, no network and
// no new programs or processes, and death with its parent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::platform {

struct ConfinementLimits {
  std::uint64_t address_space_bytes = 0;  // RLIMIT_AS; 0 leaves it
  std::uint64_t cpu_seconds = 0;          // RLIMIT_CPU (SIGXCPU, then SIGKILL); 0 leaves it
};

// Confines this process for the rest of its life:
// - killed when the thread that started it ends;
// - resource limits: the given address space and CPU time, file size 0 (no file grows; left
//   when standard output or error is itself a regular file), no core files, no further
//   processes of its user;
// - a network namespace of its own (with a user namespace when the kernel asks for privilege),
//   so no interface but an unconfigured loopback;
// - a system-call filter: no sockets, no io_uring, no exec, no fork or vfork; clone only for
//   tasks sharing this memory (threads).
// REQUIRES: the process has a single thread. Answers one text per measure the kernel refused
// ("network namespace: Operation not permitted"); the other measures still hold.
std::vector<std::string> confine_current_process(const ConfinementLimits& limits);

}  // namespace quorvane::platform
