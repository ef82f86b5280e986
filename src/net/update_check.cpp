#include "net/update_check.h"

#include "common/error.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/release_version.h"
#include "common/text.h"
#include "net/body_decoding.h"
#include "net/build_settings.h"  // generated: kUpdateBaseUrl
#include "net/url.h"

namespace quorvane::net {

namespace {

constexpr const char* kInvalidVersion = "版本号格式无效";
constexpr std::size_t kReleasedAtChars = 48;
constexpr std::size_t kNoteChars = 160;
constexpr std::size_t kMaxNotes = 5;
constexpr std::size_t kSha256Chars = 64;
constexpr const char* kUserAgentName = "QuorvaneDesk";

// ---- failure mapping ----

struct FailureRow {
  const char* code;
  bool retryable;
  const char* message;
};

constexpr FailureRow kHttpError = {"http_error", false, ""};  // message and retryable vary
constexpr FailureRow kTlsError = {"tls_error", false,
                                  "无法验证更新服务的安全证书，请检查系统时间或联系管理员。"};
constexpr FailureRow kDnsError = {"dns_error", true,
                                  "无法解析更新服务域名，请检查网络或 DNS 设置后重试。"};
constexpr FailureRow kTimeout = {"timeout", true, "连接更新服务超时，请检查网络后重试。"};
constexpr FailureRow kServiceUnavailable = {
    "service_unavailable", true,
    "更新服务暂时不可用，请稍后重试；如持续出现，请联系管理员检查 HTTPS 服务。"};
constexpr FailureRow kNetworkError = {"network_error", true, "无法连接更新服务，请检查网络后重试。"};
constexpr FailureRow kRequestFailed = {"request_failed", false, "更新检查请求失败，请稍后重试。"};

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The first rule of the table that applies to the failure.
Json failure_object(const std::exception& failure) {
  const auto* http = dynamic_cast<const platform::HttpError*>(&failure);
  const std::string reason = utf8_lower(failure.what());
  const FailureRow* row = &kRequestFailed;
  if (http != nullptr && http->failure() == platform::HttpFailureKind::kHttpStatus) {
    const long status = http->status();
    return Json{{"ok", false},
                {"error", "更新服务返回错误（HTTP " + std::to_string(status) + "），请稍后重试。"},
                {"errorCode", kHttpError.code},
                {"retryable", status >= 500 && status <= 599},
                {"httpStatus", status}};
  }
  using Kind = platform::HttpFailureKind;
  const Kind kind = http != nullptr ? http->failure() : Kind::kTooLarge;
  if (kind == Kind::kTls || contains(reason, "certificate verify failed")) {
    row = &kTlsError;
  } else if (http != nullptr && kind == Kind::kDns) {
    row = &kDnsError;
  } else if (kind == Kind::kTimeout || contains(reason, "timed out")) {
    row = &kTimeout;
  } else if (kind == Kind::kRefused || contains(reason, "connection refused") ||
             contains(reason, "连接拒绝")) {
    row = &kServiceUnavailable;
  } else if (http != nullptr && kind == Kind::kOther) {
    row = &kNetworkError;
  }
  return Json{{"ok", false}, {"error", row->message}, {"errorCode", row->code},
              {"retryable", row->retryable}};
}

std::string failure_type(const std::exception& failure) {
  const auto* http = dynamic_cast<const platform::HttpError*>(&failure);
  if (http == nullptr) return "Error";
  switch (http->failure()) {
    case platform::HttpFailureKind::kHttpStatus: return "HTTPError";
    case platform::HttpFailureKind::kTimeout: return "TimeoutError";
    default: return "URLError";
  }
}

// The service's answer as a JSON value (the empty text as {}).
Json fetch_answer(platform::Platform& platform, const std::string& url,
                  const std::string& version) {
  platform::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(kUpdateTimeoutSeconds);
  request.max_body_bytes = kMaxUpdateAnswerBytes;
  request.headers = {{"User-Agent", std::string(kUserAgentName) + "/" + version},
                     {"Accept", "application/json"},
                     {"Accept-Language", "zh-CN,zh;q=0.9"},
                     {"Connection", "close"}};
  const platform::HttpResponse response = platform.http_get(request);
  std::string text;
  append_sanitized_utf8(text, decompress_body(response.body, response.content_encoding));
  return text.empty() ? Json::object() : parse_json(text);
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '.' || c == '-' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---- answer fields ----

std::string text_field(const Json& answer, std::string_view key) {
  return text_or(member_or_null(answer, key), "");
}

Json notes_of(const Json& notes) {
  Json out = Json::array();
  if (!notes.is_array()) return out;
  for (std::size_t i = 0; i < notes.size() && i < kMaxNotes; ++i) {
    std::string note = utf8_cut(strip_unicode_space(text_or(notes[i], "")), kNoteChars);
    if (!note.empty()) out.push_back(std::move(note));
  }
  return out;
}

// An optional sign and 1 to 18 ASCII digits, nothing else: always within a long long.
bool is_short_whole_number(std::string_view text) {
  constexpr std::size_t kMaxDigits = 18;
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxDigits) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

long long size_bytes_of(const Json& value) {
  if (!truthy(value)) return 0;
  if (value.is_boolean()) return 1;
  if (value.is_number()) return whole_number(value.get<double>());
  if (value.is_string()) {
    const std::string text = strip_unicode_space(value.get_ref<const std::string&>());
    if (is_short_whole_number(text)) return std::stoll(text);
  }
  throw Error("invalid literal for int() with base 10: '" + text_form(value) + "'");
}

}  // namespace

std::string shipped_update_base_url() { return kUpdateBaseUrl; }

VersionKey app_version_key(std::string_view text) {
  const std::string trimmed = strip_unicode_space(text);
  const std::optional<ReleaseVersion> version = parse_release_version(trimmed);
  if (!version) return {-1, -1, -1, 0, ""};
  return {version->major, version->minor, version->patch, version->suffix.empty() ? 1 : 0,
          version->suffix};
}

std::string normalize_app_version(const Json& text) {
  const std::string trimmed = strip_unicode_space(submitted_text(text));
  if (!parse_release_version(trimmed)) throw Error(kInvalidVersion);
  return trimmed[0] == 'v' ? trimmed.substr(1) : trimmed;
}

UpdateBaseUrl validate_update_base_url(std::string_view base_url) {
  std::string text = strip_unicode_space(base_url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) throw Error("更新服务地址未配置");
  const UrlParts parts = split_url(text);
  if ((parts.scheme != "http" && parts.scheme != "https") || parts.host().empty()) {
    throw Error("更新服务地址无效");
  }
  if (parts.has_user_info()) throw Error("更新服务地址不能包含账号和密码");
  std::string path = parts.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return {parts.scheme, parts.netloc, path};
}

std::string safe_update_download_url(const Json& download_url, std::string_view base_url) {
  const UpdateBaseUrl base = validate_update_base_url(base_url);
  const std::string expected_path = base.path + std::string(kUpdateDownloadPath);
  const std::string candidate = strip_unicode_space(submitted_text(download_url));
  UrlParts url;
  if (candidate.empty()) {
    url = split_url(base.scheme + "://" + base.netloc + expected_path);
  } else {
    url = split_url(candidate);
    if (url.scheme.empty()) {
      // A reference resolved against the base URL followed by "/".
      UrlParts resolved = split_url(base.text() + "/");
      if (url.has_netloc) {
        resolved.netloc = url.netloc;
        resolved.path = remove_dot_segments(url.path);
      } else if (!url.path.empty()) {
        resolved.path = remove_dot_segments(
            url.path.front() == '/' ? url.path : resolved.path + url.path);
      }
      resolved.query = url.query;
      resolved.fragment = url.fragment;
      url = resolved;
    }
  }
  if (url.scheme != base.scheme || url.authority() != split_url(base.text()).authority()) {
    throw Error("更新下载地址不是当前官方服务器");
  }
  if (url.has_user_info() || !url.query.empty() || !url.fragment.empty()) {
    throw Error("更新下载地址格式无效");
  }
  if (url.path != expected_path) throw Error("更新下载地址路径无效");
  return url.scheme + "://" + url.netloc + url.path;
}

Json request_update_info(platform::Platform& platform, const UpdateSettings& settings) {
  const UpdateBaseUrl base = validate_update_base_url(settings.base_url);
  const std::string url = base.text() + std::string(kUpdateCheckPath) +
                          "?currentVersion=" + form_encode(settings.app_version);
  for (long attempt = 1;; ++attempt) {
    Json failure;
    try {
      Json answer = fetch_answer(platform, url, settings.app_version);
      if (answer.is_object()) return answer;
      return Json{{"ok", false}, {"error", "更新服务返回的数据格式无效"},
                  {"errorCode", kRequestFailed.code}, {"retryable", false}};
    } catch (const std::exception& e) {
      failure = failure_object(e);
      log::warning("[UPDATE] GET " + url + " attempt " + std::to_string(attempt) + "/" +
                   std::to_string(kUpdateAttempts) + " failed: errorCode=" +
                   failure["errorCode"].get<std::string>() + " " + failure_type(e) + ": " +
                   e.what());
    }
    if (!failure["retryable"].get<bool>() || attempt >= kUpdateAttempts) return failure;
    settings.pause(kUpdatePauseStep * attempt);
  }
}

Json normalize_update_check_result(const Json& answer, const UpdateSettings& settings,
                                   std::string_view ignored_version) {
  if (member_or_null(answer, "ok") != Json(true)) {
    Json passed = answer.is_object() ? answer : Json::object();
    if (!passed.contains("currentVersion")) passed["currentVersion"] = settings.app_version;
    if (!passed.contains("updateAvailable")) passed["updateAvailable"] = false;
    return passed;
  }
  const Json& latest_field = member_or_null(answer, "latestVersion");
  const std::string latest =
      normalize_app_version(truthy(latest_field) ? latest_field : member_or_null(answer, "version"));
  const Json& current_field = member_or_null(answer, "currentVersion");
  const std::string current =
      normalize_app_version(truthy(current_field) ? current_field : Json(settings.app_version));
  const bool required = truthy(member_or_null(answer, "required"));
  const std::string ignored = strip_unicode_space(ignored_version);
  const bool newer = app_version_key(latest) > app_version_key(current);
  const bool is_ignored = !ignored.empty() && ignored == latest && !required;
  Json notes = notes_of(member_or_null(answer, "notes"));
  const std::string download =
      safe_update_download_url(member_or_null(answer, "downloadUrl"), settings.base_url);
  const std::string released = utf8_cut(text_field(answer, "releasedAt"), kReleasedAtChars);
  const long long size = size_bytes_of(member_or_null(answer, "sizeBytes"));
  const std::string sha =
      utf8_cut(utf8_lower(strip_unicode_space(text_field(answer, "sha256"))), kSha256Chars);
  return Json{{"ok", true},
              {"platform", kUpdatePlatform},
              {"currentVersion", current},
              {"latestVersion", latest},
              {"updateAvailable", newer && !is_ignored},
              {"ignored", is_ignored},
              {"required", required},
              {"downloadUrl", download},
              {"releasedAt", released},
              {"notes", std::move(notes)},
              {"sizeBytes", size},
              {"sha256", sha}};
}

}  // namespace quorvane::net
