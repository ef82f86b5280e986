// The market-data proxy: the only way page scripts reach the network. A GET to an allow-listed
// URL with browser-like headers and the provider's referer, bounded retries, and the body decoded
// to text.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/json.h"
#include "net/proxy_endpoints.h"
#include "platform/platform.h"

namespace quorvane::net {

inline constexpr long kHttpProxyTimeoutSeconds = 8;     // default limit of one attempt
inline constexpr long kHttpProxyMinTimeoutSeconds = 3;
inline constexpr long kHttpProxyMaxTimeoutSeconds = 15;
inline constexpr long kHttpProxyMaxAttempts = 2;        // default number of attempts
inline constexpr long kHttpProxyAttemptsCeiling = 3;
inline constexpr std::chrono::milliseconds kHttpProxyPauseStep{400};  // × attempt number
// A larger raw body fails the attempt: a hostile server cannot take all memory.
inline constexpr std::size_t kMaxProxyBodyBytes = 64u * 1024u * 1024u;

// Waits between attempts; tests record the pauses instead of sleeping.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds duration);

// A whole number of a page's argument: falsy values (null, false, 0, "") give fallback; numbers
// are cut to their whole part; numeric text is read; anything else throws Error.
long whole_argument(const Json& value, long fallback);

// The limit of one attempt in whole seconds: given (else 8), clamped to 3..15.
long proxy_timeout_seconds(const Json& timeout_seconds);
// The number of attempts: given (else 2), clamped to 1..3.
long proxy_attempts(const Json& max_attempts);

class MarketDataProxy {
 public:
  MarketDataProxy(std::shared_ptr<platform::Platform> platform, ProxySettings settings,
                  Pause pause = sleep_pause);

  // The decoded body. Every failure writes its "[HTTP] FAIL" line (a debug line when quiet) and
  // throws Error with the message the page receives.
  std::string get(const Json& url, bool quiet, const Json& timeout_seconds,
                  const Json& max_attempts) const;

 private:
  std::string attempt(const std::string& url, std::chrono::seconds timeout) const;

  std::shared_ptr<platform::Platform> platform_;
  ProxySettings settings_;
  Pause pause_;
};

}  // namespace quorvane::net
