// Test driver for the desktop window under an X server: starts the program, waits for log lines,
// finds its window by title, takes a screenshot and asks the window to close as a window manager
// does (WM_DELETE_WINDOW).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace quorvane::testing {

// Every wait gives up after this long (a hung program fails the test instead of blocking it).
inline constexpr std::chrono::seconds kPatience{90};

class DesktopProcess {
 public:
  // Starts program with args and extra environment; standard streams go to files in scratch.
  DesktopProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& scratch);
  ~DesktopProcess();  // kills the program if it still runs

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

class X11Driver {
 public:
  X11Driver();  // connects to $DISPLAY
  ~X11Driver();
  bool connected() const { return display_ != nullptr; }

  // The top-level window whose title starts with title_prefix; 0 when none (polled up to kPatience).
  unsigned long wait_for_window(const std::string& title_prefix);
  // Saves the window's current contents as PNG.
  bool screenshot(unsigned long window, const std::filesystem::path& png);
  // Sends the WM_DELETE_WINDOW client message.
  bool request_close(unsigned long window);

 private:
  unsigned long find_window(unsigned long parent, const std::string& title_prefix);
  std::string window_title(unsigned long window);

  ::_XDisplay* display_ = nullptr;
};

}  // namespace quorvane::testing
