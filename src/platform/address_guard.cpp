#include "platform/address_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace quorvane::platform {

namespace {

// An IPv4 range: the first address and the prefix length.
struct Range4 {
  unsigned char first[4];
  int bits;
};

// Everything that is not the public internet.
constexpr Range4 kNonPublic4[] = {
    {{0, 0, 0, 0}, 8},       {{10, 0, 0, 0}, 8},     {{100, 64, 0, 0}, 10},
    {{127, 0, 0, 0}, 8},     {{169, 254, 0, 0}, 16}, {{172, 16, 0, 0}, 12},
    {{192, 0, 0, 0}, 24},    {{192, 0, 2, 0}, 24},   {{192, 88, 99, 0}, 24},
    {{192, 168, 0, 0}, 16},  {{198, 18, 0, 0}, 15},  {{198, 51, 100, 0}, 24},
    {{203, 0, 113, 0}, 24},  {{224, 0, 0, 0}, 4},    {{240, 0, 0, 0}, 4},
};

bool prefix_matches(const unsigned char* bytes, const unsigned char* first, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(bytes, first, static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (bytes[whole] & mask) == (first[whole] & mask);
}

bool is_public_v4(const unsigned char* bytes) {
  return std::none_of(std::begin(kNonPublic4), std::end(kNonPublic4),
                      [&](const Range4& r) { return prefix_matches(bytes, r.first, r.bits); });
}

bool starts_with(const unsigned char* bytes, std::initializer_list<unsigned char> head) {
  return std::equal(head.begin(), head.end(), bytes);
}

bool is_public_v6(const unsigned char* b) {
  // IPv4-mapped ::ffff:a.b.c.d and NAT64 64:ff9b::a.b.c.d carry an IPv4 address at the end.
  if (starts_with(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}) ||
      starts_with(b, {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return is_public_v4(b + 12);
  }
  if (starts_with(b, {0x20, 0x02})) return is_public_v4(b + 2);  // 6to4 2002:a.b.c.d::/48
  if ((b[0] & 0xE0) != 0x20) return false;  // only 2000::/3 is global unicast
  return !starts_with(b, {0x20, 0x01, 0x0D, 0xB8});  // documentation 2001:db8::/32
}

}  // namespace

std::optional<SocketAddress> socket_address_of(const sockaddr* address) {
  SocketAddress out;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    out.family = AF_INET;
    std::memcpy(out.bytes, &v4->sin_addr, 4);
    out.port = ntohs(v4->sin_port);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    out.family = AF_INET6;
    std::memcpy(out.bytes, &v6->sin6_addr, 16);
    out.port = ntohs(v6->sin6_port);
    return out;
  }
  return std::nullopt;
}

std::optional<SocketAddress> socket_address_of(std::string_view address, unsigned port) {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  const std::string text(address);
  SocketAddress out;
  out.port = port;
  if (inet_pton(AF_INET, text.c_str(), out.bytes) == 1) {
    out.family = AF_INET;
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), out.bytes) == 1) {
    out.family = AF_INET6;
    return out;
  }
  return std::nullopt;
}

std::string address_text(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.family, address.bytes, text, sizeof text);
  return text;
}

bool is_public_address(const SocketAddress& address) {
  if (address.family == AF_INET) return is_public_v4(address.bytes);
  if (address.family == AF_INET6) return is_public_v6(address.bytes);
  return false;
}

namespace {

// The target of an override "HOST:PORT:TARGET:TARGET-PORT", read from the right (an IPv6
// target is written in brackets); nullopt when it is not an address literal with a port.
std::optional<SocketAddress> override_target(std::string_view entry) {
  const std::size_t port_colon = entry.rfind(':');
  if (port_colon == std::string_view::npos) return std::nullopt;
  const std::string_view port_text = entry.substr(port_colon + 1);
  if (port_text.empty() || port_text.size() > 5 ||
      port_text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view before = entry.substr(0, port_colon);
  const std::size_t start = !before.empty() && before.back() == ']' ? before.rfind('[')
                                                                     : before.rfind(':') + 1;
  if (start == std::string_view::npos || start == 0) return std::nullopt;
  return socket_address_of(before.substr(start), static_cast<unsigned>(std::stoul(std::string(port_text))));
}

}  // namespace

AddressGuard::AddressGuard(const std::vector<std::string>& overrides) {
  for (const std::string& entry : overrides) {
    if (auto address = override_target(entry)) override_targets_.push_back(*address);
  }
}

bool AddressGuard::allows(const SocketAddress& address) const {
  return is_public_address(address) ||
         std::find(override_targets_.begin(), override_targets_.end(), address) !=
             override_targets_.end();
}

}  // namespace quorvane::platform
