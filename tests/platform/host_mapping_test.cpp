// A test's mapping of host names to its own server, as the HTTP client's overrides.
#include <gtest/gtest.h>

#include "common/error.h"
#include "platform/host_mapping.h"

namespace quorvane::platform {
namespace {

TEST(HostMappingTest, MapsHostNamesOnlyToLoopbackAddresses) {
  const std::vector<std::string> hosts = {"push2.example", "data.example"};
  struct Case {
    const char* mapping;
    std::vector<std::string> overrides;
  };
  const Case accepted[] = {
      {"*=127.0.0.1:4443", {"push2.example::127.0.0.1:4443", "data.example::127.0.0.1:4443"}},
      {" Other.Example=127.0.0.2:80 ,\nx.example=[::1]:443\n", {"other.example::127.0.0.2:80", "x.example::[::1]:443"}},
      {"", {}},
  };
  for (const Case& c : accepted) EXPECT_EQ(connection_overrides(c.mapping, hosts), c.overrides) << c.mapping;
  for (const char* refused : {"a.example=10.0.0.1:443", "a.example=8.8.8.8:443", "a.example=127.0.0.1",
                              "a.example=localhost:443", "a.example=127.0.0.1:0", "a.example=127.0.0.1:99999",
                              "a.example:443=127.0.0.1:1", "=127.0.0.1:1", "a.example", "a b=127.0.0.1:1"}) {
    EXPECT_THROW(connection_overrides(refused, hosts), Error) << refused;
  }
}

}  // namespace
}  // namespace quorvane::platform
