// URLs taken apart and put back together, percent-decoding, and the market-data URL guard.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "net/proxy_endpoints.h"

namespace quorvane::net {

inline constexpr std::size_t kMaxProxyUrlLength = 4096;  // code points

// scheme://netloc/path?query#fragment, split without validation. Tabs and line breaks are
// removed first; the scheme is lower-cased; a part that is absent is empty.
struct UrlParts {
  std::string scheme;
  std::string netloc;  // user info, host and port as written
  bool has_netloc = false;
  std::string path;
  std::string query;
  std::string fragment;

  bool has_user_info() const { return netloc.find('@') != std::string::npos; }
  // The host: after the user info, without the port and IPv6 brackets, lower-cased, one
  // trailing dot removed.
  std::string host() const;
  // Host and port as written after the user info, lower-cased.
  std::string authority() const;
  // The port text after the host ("" when none is written).
  std::string port_text() const;
  // The parts put back together (an empty query or fragment is left out).
  std::string text() const;
};

UrlParts split_url(std::string_view text);

// %XX escapes decoded to bytes; the result is read as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode(std::string_view text);

// "/a/./b/../c" -> "/a/c".
std::string remove_dot_segments(std::string_view path);

// The port as a number; nullopt when it is not a decimal number from 0 to 65535.
std::optional<long> port_number(std::string_view port_text);

// True for an IPv4 address in any form the system's resolver reads as one (dotted, decimal,
// hex, octal) and for an IPv6 address.
bool is_ip_literal(std::string_view host);

// The URL re-assembled from its parts when it passes every check in order, else throws Error
// with the check's message.
std::string validate_proxy_url(const Json& url, const ProxySettings& settings);

}  // namespace quorvane::net
