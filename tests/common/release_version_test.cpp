#include <gtest/gtest.h>

#include <string>

#include "common/release_version.h"

namespace quorvane {
namespace {

TEST(ReleaseVersion, ReadsWholeVersionTextsOnly) {
  const auto v = parse_release_version("v12.0.9999-rc.1-b");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->major, 12);
  EXPECT_EQ(v->minor, 0);
  EXPECT_EQ(v->patch, 9999);
  EXPECT_EQ(v->suffix, "-rc.1-b");
  EXPECT_EQ(parse_release_version("1.2.3")->suffix, "");
  EXPECT_TRUE(parse_release_version("1.2.3+" + std::string(48, 'a')));

  const std::string refused[] = {
      "",        "v",        "1.2",       "1.2.3.",       "vv1.2.3",     "V1.2.3",   "12345.1.1",
      "1..3",    " 1.2.3",   "1.2.3 ",    "1.2.3-",       "1.2.3_x",     "1.2.3-a+b", "1.2.3-\xe4\xb8\x80",
      "1.2.3+" + std::string(49, 'a'),    "1.2.3-" + std::string(2'000'000, '9'),
      std::string(2'000'000, '1') + ".2.3",
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(parse_release_version(text)) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace quorvane
