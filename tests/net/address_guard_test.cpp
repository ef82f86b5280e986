// Which addresses the HTTP client connects to: public ones, and a test's own override targets.
#include <gtest/gtest.h>

#include "platform/address_guard.h"

namespace quorvane::platform {
namespace {

TEST(AddressGuardTest, OnlyThePublicInternetIsReachable) {
  const std::pair<const char*, bool> cases[] = {
      {"1.1.1.1", true},          {"223.5.5.5", true},        {"100.63.255.255", true},
      {"172.32.0.1", true},       {"2400:3200::1", true},     {"::ffff:1.1.1.1", true},
      {"64:ff9b::101:101", true}, {"2002:101:101::1", true},
      {"127.0.0.1", false},       {"127.255.0.9", false},     {"0.0.0.0", false},
      {"10.1.2.3", false},        {"100.64.0.1", false},      {"169.254.169.254", false},
      {"172.16.0.1", false},      {"172.31.255.255", false},  {"192.168.1.1", false},
      {"192.0.2.1", false},       {"198.18.0.1", false},      {"224.0.0.1", false},
      {"255.255.255.255", false}, {"::1", false},             {"::", false},
      {"fe80::1", false},         {"fc00::1", false},         {"fd12:3456::1", false},
      {"ff02::1", false},         {"2001:db8::1", false},     {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"64:ff9b::a00:1", false},  {"2002:c0a8:101::1", false},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<SocketAddress> address = socket_address_of(text, 443);
    ASSERT_TRUE(address.has_value()) << text;
    EXPECT_EQ(is_public_address(*address), expected) << text;
  }
  EXPECT_EQ(socket_address_of("localhost", 443), std::nullopt);
}

TEST(AddressGuardTest, AnOverrideAllowsExactlyItsLiteralTarget) {
  const AddressGuard guard({"quote.test:443:127.0.0.1:4443", "v6.test::[::1]:8443",
                            "named.test:443:localhost:4443", "broken", ":::"});
  EXPECT_TRUE(guard.allows(*socket_address_of("127.0.0.1", 4443)));
  EXPECT_TRUE(guard.allows(*socket_address_of("::1", 8443)));
  EXPECT_TRUE(guard.allows(*socket_address_of("1.1.1.1", 443)));
  EXPECT_FALSE(guard.allows(*socket_address_of("127.0.0.1", 4444))) << "another port";
  EXPECT_FALSE(guard.allows(*socket_address_of("127.0.0.2", 4443))) << "another address";
  EXPECT_FALSE(guard.allows(*socket_address_of("::1", 4443)));
  EXPECT_FALSE(AddressGuard({}).allows(*socket_address_of("127.0.0.1", 4443)));
}

}  // namespace
}  // namespace quorvane::platform
