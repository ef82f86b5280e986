#include "net/url.h"

#include <arpa/inet.h>

#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace quorvane::net {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// The host and port part of the netloc (after the last "@").
std::string_view host_port(std::string_view netloc) {
  const std::size_t at = netloc.rfind('@');
  return at == std::string_view::npos ? netloc : netloc.substr(at + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// Brackets may only enclose an IPv6 address at the start of the host, followed by nothing or a
// port: "[push2.host]x.example" would otherwise read as the host inside the brackets.
bool well_formed_brackets(std::string_view host_and_port) {
  if (host_and_port.find_first_of("[]") == std::string_view::npos) return true;
  if (host_and_port.front() != '[') return false;
  const std::size_t close = host_and_port.find(']');
  if (close == std::string_view::npos) return false;
  const std::string_view after = host_and_port.substr(close + 1);
  if (!after.empty() && after.front() != ':') return false;
  if (after.find_first_of("[]") != std::string_view::npos) return false;
  const std::string inside(host_and_port.substr(1, close - 1));
  in6_addr v6{};
  return inet_pton(AF_INET6, inside.c_str(), &v6) == 1;
}

bool allowed_port(const UrlParts& parts, long port) {
  return (parts.scheme == "https" && port == 443) || (parts.scheme == "http" && port == 80);
}

}  // namespace

std::string UrlParts::host() const {
  std::string_view hp = host_port(netloc);
  std::string_view host;
  if (!hp.empty() && hp.front() == '[') {
    const std::size_t close = hp.find(']');
    host = close == std::string_view::npos ? hp.substr(1) : hp.substr(1, close - 1);
  } else {
    host = hp.substr(0, hp.find(':'));
  }
  std::string out = ascii_lower(host);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string UrlParts::authority() const { return ascii_lower(host_port(netloc)); }

std::string UrlParts::port_text() const {
  std::string_view hp = host_port(netloc);
  if (!hp.empty() && hp.front() == '[') {
    const std::size_t close = hp.find(']');
    hp = close == std::string_view::npos ? std::string_view() : hp.substr(close + 1);
  }
  const std::size_t colon = hp.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(hp.substr(colon + 1));
}

std::string UrlParts::text() const {
  std::string out;
  if (!scheme.empty()) out = scheme + ":";
  if (has_netloc || !netloc.empty()) {
    out += "//" + netloc;
    if (!path.empty() && path.front() != '/') out += '/';
  }
  out += path;
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

UrlParts split_url(std::string_view input) {
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\r' && c != '\n') text += c;
  }
  UrlParts parts;
  std::string_view rest = text;
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
    bool scheme_ok = true;
    for (char c : rest.substr(0, colon)) scheme_ok = scheme_ok && is_scheme_char(c);
    if (scheme_ok) {
      parts.scheme = ascii_lower(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    parts.netloc = std::string(rest.substr(0, end));
    parts.has_netloc = true;
    rest.remove_prefix(end);
  }
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  parts.path = std::string(rest);
  return parts;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  std::string out;
  append_sanitized_utf8(out, bytes);
  return out;
}

std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) start = 1;
  bool trailing_slash = false;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    trailing_slash = segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (trailing_slash && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

std::optional<long> port_number(std::string_view port_text) {
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  long value = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

bool is_ip_literal(std::string_view host) {
  const std::string text(host);
  in_addr v4{};
  in6_addr v6{};
  return inet_aton(text.c_str(), &v4) != 0 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

std::string validate_proxy_url(const Json& url, const ProxySettings& settings) {
  if (!url.is_string()) throw Error("URL must be a string");
  const std::string text = strip_unicode_space(url.get_ref<const std::string&>());
  if (text.empty() || utf8_length(text) > kMaxProxyUrlLength) {
    throw Error("URL is empty or too long");
  }
  const UrlParts parts = split_url(text);
  if (parts.has_user_info()) throw Error("Credentials in URLs are not allowed");
  if (!well_formed_brackets(host_port(parts.netloc))) throw Error("Invalid IPv6 URL");
  const std::string host = parts.host();
  if (host.empty()) throw Error("URL hostname is required");
  const std::string path = parts.path.empty() ? "/" : percent_decode(parts.path);
  const ProxyEndpoint* plain_row = nullptr;
  for (const ProxyEndpoint& e : settings.endpoints) {
    if (e.plain_http && e.host == host && path.starts_with(e.path_prefix)) plain_row = &e;
  }
  if (parts.scheme == "http") {
    if (plain_row == nullptr) throw Error("Only https URLs are allowed");
  } else if (parts.scheme != "https") {
    throw Error("Only http or https URLs are allowed");
  }
  const std::string port = parts.port_text();
  if (!port.empty()) {
    const std::optional<long> number = port_number(port);
    if (!number) throw Error("Invalid URL port");
    if (!allowed_port(parts, *number)) throw Error("Only the default URL port is allowed");
  }
  if (is_ip_literal(host)) throw Error("Direct IP URLs are not allowed");
  bool listed = false;
  for (const ProxyEndpoint& e : settings.endpoints) {
    listed = listed || (e.host == host && path.starts_with(e.path_prefix));
  }
  // Dot segments would let the request leave the prefix it was allowed under.
  if (!listed || has_dot_segment(path)) throw Error("Endpoint is not allowed: " + host + path);
  return parts.text();
}

}  // namespace quorvane::net
