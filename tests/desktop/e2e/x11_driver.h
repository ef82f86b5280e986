// Test driver for the desktop window under an X server: finds its window by title, takes a
// screenshot and asks the window to close as a window manager does (WM_DELETE_WINDOW).
#pragma once
#include <filesystem>
#include <string>

#include "desktop/e2e/desktop_process.h"

struct _XDisplay;

namespace quorvane::testing {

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
