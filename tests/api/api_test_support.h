// Test fixture: a host object over a temporary data directory whose log file the test can read.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/quorvane_api.h"
#include "app/log_setup.h"
#include "platform/system_platform.h"

namespace quorvane::api {

class HostApiTest : public ::testing::Test {
 protected:
  HostApiTest()
      : data_dir_(std::filesystem::temp_directory_path() /
                  ("quorvane_api_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "_" + std::to_string(::getpid()))),
        api_(make_context()) {}
  ~HostApiTest() override {
    log::remove_handlers();
    std::filesystem::remove_all(data_dir_);
  }

  Answer call(std::string_view name, const Json& args = Json::array()) const { return api_.call(name, args); }
  std::string log_text() const {
    std::ifstream in(api_.context().paths.log_file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::filesystem::path data_dir_;
  QuorvaneAPI api_;

 private:
  HostContext make_context() const {
    std::filesystem::remove_all(data_dir_);
    app::AppPaths paths = app::AppPaths::for_data_dir(data_dir_, std::chrono::system_clock::now());
    std::filesystem::create_directories(paths.log_dir);
    app::configure_process_log({paths.log_file, false});
    return {paths, platform::make_system_platform()};
  }
};

}  // namespace quorvane::api
