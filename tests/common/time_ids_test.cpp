#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/ids.h"
#include "common/time.h"

namespace quorvane {
namespace {

TEST(Ids, PrefixAndVersionFourHex) {
  const std::regex form("stg_[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_id("stg");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Time, IsoForms) {
  const auto t = std::chrono::system_clock::now();
  EXPECT_TRUE(std::regex_match(local_iso_seconds(t),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  EXPECT_TRUE(std::regex_match(local_iso_micro(t),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})")));
  EXPECT_EQ(local_iso_micro(t).substr(0, 19), local_iso_seconds(t));
}

}  // namespace
}  // namespace quorvane
