// The update check: version rules, the request to the publisher's update service with its failure
// mapping, the normalised answer and the guard on the download address. Nothing is downloaded or
// run: the address is only checked and handed to the desktop's browser.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json.h"
#include "net/market_data_proxy.h"
#include "platform/platform.h"

namespace quorvane::net {

inline constexpr std::string_view kUpdateCheckPath = "/api/updates/windows/latest";
inline constexpr std::string_view kUpdateDownloadPath = "/downloads/windows/latest";
inline constexpr std::string_view kUpdatePlatform = "windows-x64";
inline constexpr long kUpdateTimeoutSeconds = 8;
inline constexpr long kUpdateAttempts = 2;
inline constexpr std::chrono::milliseconds kUpdatePauseStep{350};  // × attempt number
inline constexpr std::size_t kMaxUpdateAnswerBytes = 524288;

// (major, minor, patch, 1 without suffix / 0 with one, suffix); (-1, -1, -1, 0, "") when the
// trimmed text is not a version.
using VersionKey = std::tuple<int, int, int, int, std::string>;
VersionKey app_version_key(std::string_view text);

// The trimmed version without its leading "v"; throws Error "版本号格式无效" when invalid.
std::string normalize_app_version(const Json& text);

// scheme://host[:port]/path of the update service without a trailing "/".
struct UpdateBaseUrl {
  std::string scheme;
  std::string netloc;
  std::string path;
  std::string text() const { return scheme + "://" + netloc + path; }
};

// The update service of this build (a build setting; empty when not configured).
std::string shipped_update_base_url();

// Trimmed of blanks and trailing "/"; throws Error with one message per failure: not configured,
// invalid, or carrying an account and password.
UpdateBaseUrl validate_update_base_url(std::string_view base_url);

// The download address checked against the base URL: same scheme and host, no account, query or
// fragment, and exactly the official download path. Throws Error with the failed check's message.
std::string safe_update_download_url(const Json& download_url, std::string_view base_url);

struct UpdateSettings {
  std::string base_url;        // the update service (a build setting)
  std::string app_version;     // this program's version
  Pause pause = sleep_pause;   // waits between attempts
};

// Asks the service. The answer is its JSON object, or the mapped failure object
// ("ok" false, "error", "errorCode", "retryable", and "httpStatus" for HTTP errors). Throws Error
// only when the base URL is invalid.
Json request_update_info(platform::Platform& platform, const UpdateSettings& settings);

// The update result of the service's answer (a failure answer passes on with currentVersion and
// updateAvailable added where absent). Throws Error for an invalid version or download address.
Json normalize_update_check_result(const Json& answer, const UpdateSettings& settings,
                                   std::string_view ignored_version);

}  // namespace quorvane::net
