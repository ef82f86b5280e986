#include "platform/host_mapping.h"

#include <netinet/in.h>

#include <algorithm>
#include <optional>

#include "common/error.h"
#include "common/text.h"
#include "platform/address_guard.h"

namespace quorvane::platform {

namespace {

bool is_loopback(const SocketAddress& address) {
  if (address.family == AF_INET) return address.bytes[0] == 127;
  const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return address.family == AF_INET6 && std::equal(loopback6, loopback6 + 16, address.bytes);
}

bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string_view::npos;
}

// "ADDRESS:PORT" with ADDRESS a loopback literal, as the client writes a target; nullopt else.
std::optional<std::string> loopback_target(std::string_view target) {
  const std::size_t colon = target.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view port = target.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const unsigned number = static_cast<unsigned>(std::stoul(std::string(port)));
  const std::string_view address = target.substr(0, colon);
  const std::optional<SocketAddress> parsed = socket_address_of(address, number);
  if (number == 0 || number > 65535 || !parsed || !is_loopback(*parsed)) return std::nullopt;
  const bool v6 = parsed->family == AF_INET6;
  return (v6 ? "[" : "") + address_text(*parsed) + (v6 ? "]:" : ":") + std::string(port);
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace

std::vector<std::string> connection_overrides(std::string_view mapping,
                                              const std::vector<std::string>& hosts) {
  std::vector<std::string> overrides;
  std::size_t start = 0;
  while (start <= mapping.size()) {
    const std::size_t end = std::min(mapping.find_first_of(",\n", start), mapping.size());
    const std::string_view entry = trimmed(mapping.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const std::size_t equals = entry.find('=');
    const std::string host = ascii_lower(entry.substr(0, std::min(equals, entry.size())));
    const std::optional<std::string> target =
        equals == std::string_view::npos ? std::nullopt : loopback_target(entry.substr(equals + 1));
    if (!target || (host != "*" && !is_host_name(host))) {
      throw Error("not HOST=LOOPBACK-ADDRESS:PORT: " +
                  std::string(entry));
    }
    if (host == "*") {
      for (const std::string& name : hosts) overrides.push_back(name + "::" + *target);
    } else {
      overrides.push_back(host + "::" + *target);
    }
  }
  return overrides;
}

}  // namespace quorvane::platform
