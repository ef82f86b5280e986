// Fuzz target: the market-data URL guard and the download-address guard on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/text.h"
#include "net/proxy_endpoints.h"
#include "net/update_check.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string safe;
  quorvane::append_sanitized_utf8(safe, text);  // JSON text is always valid UTF-8
  try {
    net::validate_proxy_url(Json(safe), net::shipped_proxy_settings());
  } catch (const Error&) {
  }
  try {
    net::safe_update_download_url(Json(safe), "https://update.example/svc");
  } catch (const Error&) {
  }
  net::remove_dot_segments(text);
  net::percent_decode(text);
  return 0;
}
