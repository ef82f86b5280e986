#include "platform/confinement.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace quorvane::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory is terabytes of reserved address space, and its leak check at
// exit starts a helper task: no address-space or process limit in such a build.
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

std::string refusal(const char* measure) { return std::string(measure) + ": " + std::strerror(errno); }

bool set_limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

// Output or errors going to a regular file (a run by hand, redirected): a file size limit
// would kill the process at its first line there.
bool writes_to_a_file() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return true;
  }
  return false;
}

void set_limits(const ConfinementLimits& limits, std::vector<std::string>& refused) {
  if (writes_to_a_file()) {
    refused.push_back("file size limit: a standard stream is a regular file");
  } else if (!set_limit(RLIMIT_FSIZE, 0)) {
    refused.push_back(refusal("file size limit"));
  }
  if (!set_limit(RLIMIT_CORE, 0)) refused.push_back(refusal("core file limit"));
  if (limits.cpu_seconds > 0) {
    // The soft limit sends SIGXCPU; a second later the hard one kills.
    const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds + 1};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) refused.push_back(refusal("CPU time limit"));
  }
  if (kSanitizerBuild) return;
  if (limits.address_space_bytes > 0 && !set_limit(RLIMIT_AS, limits.address_space_bytes)) {
    refused.push_back(refusal("address space limit"));
  }
  if (!set_limit(RLIMIT_NPROC, 0)) refused.push_back(refusal("process limit"));
}

void leave_network(std::vector<std::string>& refused) {
  if (::unshare(CLONE_NEWNET) == 0) return;
  // Without privilege a new user namespace grants it, where the kernel allows those.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) return;
  refused.push_back(refusal("network namespace"));
}

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
constexpr std::uint32_t kX32SyscallBit = 0x40000000;

constexpr sock_filter deny(std::uint32_t error) {
  return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
}

bool install_filter() {
  constexpr std::uint32_t kNumber = offsetof(seccomp_data, nr);
  constexpr std::uint32_t kArch = offsetof(seccomp_data, arch);
  constexpr std::uint32_t kFirstArgument = offsetof(seccomp_data, args);  // low word first
  // Jump offsets count from the next instruction; kRefuse and kNotSupported are the last two.
  const std::array<sock_filter, 20> program = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArch),                        // 0
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),         // 1
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),              // 2
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumber),                      // 3
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32SyscallBit, 13, 0),       // 4  -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 12, 0),          // 5  -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 11, 0),      // 6  -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 10, 0),  // 7  -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 9, 0),           // 8  -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 8, 0),         // 9  -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 7, 0),             // 10 -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 6, 0),            // 11 -> 18
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 6, 0),           // 12 -> 19
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),            // 13 -> 15
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),                     // 14
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFirstArgument),               // 15 clone's flags
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),             // 16
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),                     // 17
      deny(EPERM),                                                      // 18 refused
      deny(ENOSYS),  // 19: not supported, so the C library falls back to clone
  }};
  const sock_fprog filter{static_cast<unsigned short>(program.size()),
                          const_cast<sock_filter*>(program.data())};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
#else
bool install_filter() {
  errno = ENOSYS;
  return false;
}
#endif

}  // namespace

std::vector<std::string> confine_current_process(const ConfinementLimits& limits) {
  std::vector<std::string> refused;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) refused.push_back(refusal("death with parent"));
  set_limits(limits, refused);
  leave_network(refused);
  if (!install_filter()) refused.push_back(refusal("system call filter"));
  return refused;
}

}  // namespace quorvane::platform
