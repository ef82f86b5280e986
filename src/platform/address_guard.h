// Which addresses the HTTP client may connect to: public ones only, so that a provider's name
// resolving (or spoofed) to a machine of the local network, or to this one, reaches nothing.
// The targets of explicit connection overrides (a test's own server) are allowed as written.
#pragma once
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform {

// An address and port in network form, comparable independent of the socket structure.
struct SocketAddress {
  int family = 0;                 // AF_INET or AF_INET6
  unsigned char bytes[16] = {};   // 4 used for AF_INET
  unsigned port = 0;

  bool operator==(const SocketAddress&) const = default;
};

std::optional<SocketAddress> socket_address_of(const sockaddr* address);
// "a.b.c.d" or an IPv6 address (brackets allowed) and a port; nullopt when text is not a literal.
std::optional<SocketAddress> socket_address_of(std::string_view address, unsigned port);
std::string address_text(const SocketAddress& address);

// False for loopback, private, carrier-grade shared, link-local, unique-local, multicast,
// documentation, benchmarking and reserved ranges, and for IPv6 forms that embed such an IPv4
// address (mapped, 6to4, NAT64).
bool is_public_address(const SocketAddress& address);

class AddressGuard {
 public:
  // overrides: "HOST:PORT:TARGET:TARGET-PORT" entries; each target written as an address
  // literal with a port is allowed even when it is not public.
  explicit AddressGuard(const std::vector<std::string>& overrides);

  bool allows(const SocketAddress& address) const;

 private:
  std::vector<SocketAddress> override_targets_;
};

}  // namespace quorvane::platform
