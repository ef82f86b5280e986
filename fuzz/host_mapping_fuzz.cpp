// Fuzz target: a test's host mapping and the connection overrides the address guard reads.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/address_guard.h"
#include "platform/host_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    platform::connection_overrides(text, {"push2.example", "data.example"});
  } catch (const Error&) {
  }
  std::vector<std::string> overrides;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) overrides.push_back(line);
  const platform::AddressGuard guard(overrides);
  guard.allows(*platform::socket_address_of("127.0.0.1", 4443));
  guard.allows(*platform::socket_address_of("::1", 443));
  return 0;
}
