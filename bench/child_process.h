// Benchmark helper: runs a program as a child process with extra environment variables, standard
// input from a file and standard output kept, and measures it: wall time, the processor time of
// the child (user + system, all its threads) and its peak resident memory.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace quorvane::bench {

struct ChildRun {
  int status = -1;           // exit status; -1 when the child did not exit normally
  double wall_seconds = 0.0;
  double cpu_seconds = 0.0;  // user + system of the child
  double peak_mib = 0.0;     // peak resident set of the child
  std::string out;           // its standard output
};

struct ChildCall {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // set in the child on top of the inherited ones
  std::filesystem::path input;             // standard input; empty: /dev/null
};

// The folder of the running program, where the other benchmark programs and quorvane-cli are
// built.
inline std::filesystem::path own_program_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

namespace detail {

inline double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

[[noreturn]] inline void exec_child(const ChildCall& call, const std::filesystem::path& out_file) {
  const int in = ::open(call.input.empty() ? "/dev/null" : call.input.c_str(), O_RDONLY);
  const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  for (const auto& [name, value] : call.env) ::setenv(name.c_str(), value.c_str(), 1);
  std::string program = call.program.string();
  std::vector<std::string> args = call.args;
  std::vector<char*> argv{program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace detail

// Runs the call to its end. Standard error is the bench's own.
inline ChildRun run_child(const ChildCall& call) {
  const std::filesystem::path out_file =
      std::filesystem::temp_directory_path() / ("quorvane-bench-child-" + std::to_string(::getpid()));
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) detail::exec_child(call, out_file);
  ChildRun run;
  int raw = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &raw, 0, &usage) == pid) {
    run.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.cpu_seconds = detail::seconds_of(usage.ru_utime) + detail::seconds_of(usage.ru_stime);
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  std::ifstream file(out_file, std::ios::binary);
  run.out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  std::filesystem::remove(out_file);
  return run;
}

// Runs the call and stops the bench when it fails.
inline ChildRun run_child_or_exit(const ChildCall& call) {
  ChildRun run = run_child(call);
  if (run.status != 0) {
    std::fprintf(stderr, "%s %s failed with status %d: %.300s\n", call.program.c_str(),
                 call.args.empty() ? "" : call.args.front().c_str(), run.status, run.out.c_str());
    std::exit(1);
  }
  return run;
}

// Repeated measurements of one figure; the median is reported.
struct Samples {
  std::vector<double> wall;
  std::vector<double> cpu;
  double peak_mib = 0.0;

  void add(const ChildRun& run) {
    wall.push_back(run.wall_seconds);
    cpu.push_back(run.cpu_seconds);
    peak_mib = std::max(peak_mib, run.peak_mib);
  }
  static double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  double wall_median() const { return median(wall); }
  double cpu_median() const { return median(cpu); }
};

}  // namespace quorvane::bench
