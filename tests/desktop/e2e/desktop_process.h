// Test helper for programs under test: starts one with its own environment and output files,
// waits for it to end or for a line in a file, and kills what is left of it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// Every wait gives up after this long (a hung program fails the test instead of blocking it).
inline constexpr std::chrono::seconds kPatience{90};
inline constexpr std::chrono::milliseconds kPollInterval{100};

inline bool before_deadline(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start < kPatience;
}

class DesktopProcess {
 public:
  // Starts program with args and extra environment, in a process group of its own; standard
  // streams go to files in scratch.
  DesktopProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& scratch);
  ~DesktopProcess();  // kills the program and what is left of its process group

  // Exit status once the program ended on its own; nullopt when it did not within kPatience
  // (it is then killed).
  std::optional<int> wait_for_exit();
  bool running();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// True once file holds text (polled), false after kPatience or when process ends first.
bool wait_for_text(const std::filesystem::path& file, const std::string& text, DesktopProcess& process);

}  // namespace quorvane::testing
