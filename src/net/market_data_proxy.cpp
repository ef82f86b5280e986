#include "net/market_data_proxy.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/text.h"
#include "net/body_decoding.h"
#include "net/url.h"

namespace quorvane::net {

namespace {

constexpr std::size_t kRetryLineUrlChars = 80;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/128.0.0.0 Safari/537.36";

std::string type_name(const Json& value) {
  if (value.is_array()) return "list";
  if (value.is_object()) return "dict";
  return "object";
}

}  // namespace

void sleep_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

long whole_argument(const Json& value, long fallback) {
  if (!truthy(value)) return fallback;
  if (value.is_boolean()) return 1;
  if (value.is_number_integer()) return static_cast<long>(whole_number(value.get<double>()));
  if (value.is_number()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw Error("cannot convert float to integer");
    return static_cast<long>(whole_number(number));
  }
  if (value.is_string()) {
    const std::string text = strip_unicode_space(value.get_ref<const std::string&>());
    std::size_t digits_from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    bool digits = text.size() > digits_from && text.size() - digits_from <= 12;
    for (std::size_t i = digits_from; digits && i < text.size(); ++i) {
      digits = text[i] >= '0' && text[i] <= '9';
    }
    if (!digits) {
      throw Error("invalid literal for int() with base 10: '" + value.get<std::string>() + "'");
    }
    return std::stol(text);
  }
  throw Error("int() argument must be a string, a bytes-like object or a real number, not '" +
              type_name(value) + "'");
}

long proxy_timeout_seconds(const Json& timeout_seconds) {
  return std::clamp(whole_argument(timeout_seconds, kHttpProxyTimeoutSeconds),
                    kHttpProxyMinTimeoutSeconds, kHttpProxyMaxTimeoutSeconds);
}

long proxy_attempts(const Json& max_attempts) {
  return std::clamp(whole_argument(max_attempts, kHttpProxyMaxAttempts), 1L,
                    kHttpProxyAttemptsCeiling);
}

MarketDataProxy::MarketDataProxy(std::shared_ptr<platform::Platform> platform,
                                 ProxySettings settings, Pause pause)
    : platform_(std::move(platform)), settings_(std::move(settings)), pause_(std::move(pause)) {}

std::string MarketDataProxy::attempt(const std::string& url, std::chrono::seconds timeout) const {
  platform::HttpRequest request;
  request.url = url;
  request.timeout = timeout;
  request.max_body_bytes = kMaxProxyBodyBytes;
  request.headers = {{"User-Agent", kUserAgent},
                     {"Referer", referer_for(settings_, split_url(url).host())},
                     {"Accept", "application/json, text/csv, text/plain, */*"},
                     {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
                     {"Accept-Encoding", "gzip, deflate"},
                     {"Connection", "close"},
                     {"Cache-Control", "no-cache"}};
  const platform::HttpResponse response = platform_->http_get(request);
  return decode_body(response.body, response.content_encoding);
}

std::string MarketDataProxy::get(const Json& url, bool quiet, const Json& timeout_seconds,
                                 const Json& max_attempts) const {
  const log::Level level = quiet ? log::Level::debug : log::Level::warning;
  Json logged_url = url;
  try {
    const std::string target = validate_proxy_url(url, settings_);
    logged_url = target;
    const long timeout = proxy_timeout_seconds(timeout_seconds);
    const long attempts = proxy_attempts(max_attempts);
    for (long attempt_number = 1;; ++attempt_number) {
      try {
        std::string text = attempt(target, std::chrono::seconds(timeout));
        log::write(log::Level::debug, "[HTTP] " + std::to_string(utf8_length(text)) +
                                          " bytes <- " + short_log_value(target));
        return text;
      } catch (const std::exception& e) {
        if (attempt_number >= attempts) throw;
        log::write(level, "[HTTP] retry " + std::to_string(attempt_number) + "/" +
                              std::to_string(attempts) + ": " +
                              utf8_cut(target, kRetryLineUrlChars) + " -> " + e.what());
        pause_(kHttpProxyPauseStep * attempt_number);
      }
    }
  } catch (const std::exception& e) {
    log::write(level, "[HTTP] FAIL: " + short_log_value(logged_url) + " -> " + e.what());
    throw Error(e.what());
  }
}

}  // namespace quorvane::net
