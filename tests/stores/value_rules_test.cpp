#include "stores/value_rules.h"

#include <gtest/gtest.h>

namespace quorvane::stores {
namespace {

TEST(ValueRules, SixDigitCode) {
  EXPECT_EQ(six_digit_code(Json("SH600000")), "600000");
  EXPECT_EQ(six_digit_code(Json("1234567")), "234567");
  EXPECT_EQ(six_digit_code(Json(600519)), "600519");
  EXPECT_EQ(six_digit_code(Json("60051")), std::nullopt);
}

}  // namespace
}  // namespace quorvane::stores
