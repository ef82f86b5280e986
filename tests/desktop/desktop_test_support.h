// Test fixture: a temporary folder with a resource folder and a data directory, and a process log
// written to a file the test can read.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/log_setup.h"
#include "support/temp_dir.h"

namespace quorvane::desktop {

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() {
    std::filesystem::create_directories(resources());
    app::configure_process_log({log_file(), false});
  }
  ~DesktopTest() override { log::remove_handlers(); }

  std::filesystem::path resources() const { return temp_ / "resources"; }
  std::filesystem::path data() const { return temp_ / "data"; }
  std::filesystem::path log_file() const { return temp_ / "test.log"; }
  std::string log_text() const { return testing::read_text(log_file()); }

  testing::TempDir temp_;
};

}  // namespace quorvane::desktop
