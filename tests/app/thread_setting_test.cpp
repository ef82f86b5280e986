#include "app/thread_setting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/log_handlers.h"
#include "common/parallel.h"
#include "temp_env.h"
#include "support/captured_log.h"

namespace quorvane::app {
namespace {

TEST(ThreadSetting, AcceptsOnlyAWholeNumberInRange) {
  struct Case {
    const char* text;
    std::optional<std::size_t> count;
  };
  const Case cases[] = {
      {"1", 1},   {"2", 2},     {" 4\n", 4},   {"0256", 256}, {"257", std::nullopt},
      {"0", std::nullopt},      {"", std::nullopt},           {"-1", std::nullopt},
      {"+2", std::nullopt},     {"2.0", std::nullopt},        {"2 threads", std::nullopt},
      {"0x2", std::nullopt},    {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_thread_setting(c.text), c.count);
  }
}

TEST(ThreadSetting, TheVariableSetsTheCountAndABadOneIsIgnoredWithOneWarning) {
  std::vector<std::string> lines;
  log::replace_handlers({});
  log::add_handler(std::make_unique<testing::CapturedLog>(lines));
  testing::ScopedEnv env;

  env.unset(std::string(kThreadsVariable));
  EXPECT_EQ(configured_thread_count(), usable_thread_count());
  env.set(std::string(kThreadsVariable), "3");
  EXPECT_EQ(configured_thread_count(), 3u);
  EXPECT_TRUE(lines.empty());

  env.set(std::string(kThreadsVariable), "many");
  EXPECT_EQ(configured_thread_count(), usable_thread_count());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARNING"), std::string::npos);
  EXPECT_NE(lines[0].find("QUORVANE_THREADS ignored"), std::string::npos);
  log::remove_handlers();
}

}  // namespace
}  // namespace quorvane::app
