// Test helper: runs a built program with extra environment variables and standard input, and
// collects its exit status, standard output and standard error.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/temp_env.h"

namespace quorvane::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::filesystem::path built_program(const std::string& name) {
  return std::filesystem::path(QUORVANE_BIN_DIR) / name;
}

// Environment changes: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// In the child: standard input from in_file, output to out_file (closed when asked), standard
// error to the open descriptor err, the environment changed, then the program. Never returns.
[[noreturn]] inline void exec_program(const std::filesystem::path& program,
                                      const std::vector<std::string>& args, const EnvChanges& env,
                                      const std::filesystem::path& in_file,
                                      const std::filesystem::path& out_file, int err,
                                      bool stdout_closed) {
  const int in = ::open(in_file.c_str(), O_RDONLY);
  const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (stdout_closed) ::close(1);
  for (const auto& [name, value] : env) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program_text.c_str(), argv.data());
  ::_exit(127);
}

inline int exit_status_of(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline ProgramRun run_program(const std::filesystem::path& program,
                              const std::vector<std::string>& args, const EnvChanges& env,
                              const std::filesystem::path& scratch, const std::string& input = "",
                              bool stdout_closed = false) {
  const auto in_file = scratch / "stdin.txt";
  const auto out_file = scratch / "stdout.txt";
  const auto err_file = scratch / "stderr.txt";
  write_text(in_file, input);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    exec_program(program, args, env, in_file, out_file, err, stdout_closed);
  }
  ProgramRun run;
  run.status = exit_status_of(pid);
  run.out = read_text(out_file);
  run.err = read_text(err_file);
  return run;
}

// The same with standard error on a pseudo-terminal; err is what the terminal received.
inline ProgramRun run_program_on_terminal(const std::filesystem::path& program,
                                          const std::vector<std::string>& args,
                                          const EnvChanges& env,
                                          const std::filesystem::path& scratch,
                                          const std::string& input = "") {
  const auto in_file = scratch / "stdin.txt";
  const auto out_file = scratch / "stdout.txt";
  write_text(in_file, input);
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {};
  const std::string side = ::ptsname(terminal);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(terminal);
    exec_program(program, args, env, in_file, out_file, ::open(side.c_str(), O_RDWR), false);
  }
  // Read while the program runs, so that a full terminal never stops it; reading fails once
  // the program has closed its side.
  ProgramRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) run.err.append(buffer, n);
  ::close(terminal);
  run.status = exit_status_of(pid);
  run.out = read_text(out_file);
  return run;
}

}  // namespace quorvane::testing
